// Sizes and headers of the BMP files the library writes.
#pragma once

#include <array>
#include <cstdint>

namespace kzlib {

inline constexpr uint32_t kFileHeaderBytes = 14;
inline constexpr uint32_t kInfoHeaderBytes = 40;
inline constexpr uint32_t kHeadersBytes = kFileHeaderBytes + kInfoHeaderBytes;

struct BmpLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerPixel = 0; // as written in the header
    uint16_t workingDepth = 0; // how the rows are laid out
    uint32_t colourCount = 0;
    uint32_t rowBytes = 0;  // one row at the working depth, padded to 4 bytes
    uint32_t imageSize = 0; // may differ from rowBytes * height, see planBmp
    bool topDown = false;   // rows top row first, written as a negative height

    uint32_t pixelOffset() const { return kHeadersBytes + 4 * colourCount; }
    uint32_t fileSize() const { return pixelOffset() + imageSize; }
};

// The depth the rows are laid out in for a bitmap of `bitmapDepth` bits per pixel.
uint16_t workingDepthOf(unsigned bitmapDepth);

// The image size is ((width + 7) / 8) * working depth * height, which reserves
// room for whole groups of eight pixels; what the rows leave over is zero.
// 1-bit rows may need more than that and then get what they need.
// False (errno EOVERFLOW) when the file would not fit the header's 32-bit fields.
bool planBmp(uint32_t width, uint32_t height, unsigned bitmapDepth, BmpLayout& layout);

// File header and information header, little-endian.
std::array<uint8_t, kHeadersBytes> bmpHeaders(const BmpLayout& layout);

} // namespace kzlib
