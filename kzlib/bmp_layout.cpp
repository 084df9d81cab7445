/*
 * Plans a BMP file's byte layout and renders its two headers. planBmp derives row and image sizes
 * from the depth workingDepthOf picks and fills a BmpLayout. bmpHeaders reads only that layout, so
 * planBmp must succeed first.
 */
#include "kzlib/bmp_layout.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace kzlib {

// Rounds up to the next depth a BMP row can hold, e.g. 2 gives 4, 12 gives 16, and anything above
// 24 gives 32.
uint16_t workingDepthOf(unsigned bitmapDepth) {
    if (bitmapDepth <= 1) return 1;
    if (bitmapDepth <= 4) return 4;
    if (bitmapDepth <= 8) return 8;
    if (bitmapDepth <= 15) return 16;
    if (bitmapDepth <= 24) return 24;
    return 32;
}

bool planBmp(uint32_t width, uint32_t height, unsigned bitmapDepth, BmpLayout& layout) {
    const uint16_t working = workingDepthOf(bitmapDepth);
    // Rows pad to whole 32-bit words: 10 pixels at working depth 24 are 240 bits, and (240 + 31) /
    // 32 * 4 = 32 bytes.
    const uint64_t rowBytes = (uint64_t{width} * working + 31) / 32 * 4;
    // Only 1-bit rows can outgrow the reserved room; they are written whole
    // rather than cut, so that the file stays readable.
    const uint64_t imageSize = std::max((uint64_t{width} + 7) / 8 * working * height, rowBytes * height);
    // Depths of 8 or fewer get a palette of 2, 16 or 256 four-byte entries; deeper rows carry
    // their colours directly.
    const uint32_t colourCount = working <= 8 ? 1u << working : 0;
    if (imageSize + kHeadersBytes + 4 * colourCount > std::numeric_limits<uint32_t>::max() ||
        rowBytes * height > std::numeric_limits<uint32_t>::max()) {
        errno = EOVERFLOW;
        return false;
    }
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = static_cast<uint16_t>(bitmapDepth == 16 ? 24 : bitmapDepth);
    layout.workingDepth = working;
    layout.colourCount = colourCount;
    layout.rowBytes = static_cast<uint32_t>(rowBytes);
    layout.imageSize = static_cast<uint32_t>(imageSize);
    return true;
}

namespace {

void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

std::array<uint8_t, kHeadersBytes> bmpHeaders(const BmpLayout& layout) {
    std::array<uint8_t, kHeadersBytes> bytes{};
    uint8_t* file = bytes.data();
    put16(file + 0, 0x4D42);
    put32(file + 2, layout.fileSize());
    put32(file + 10, layout.pixelOffset());
    uint8_t* info = file + kFileHeaderBytes;
    put32(info + 0, kInfoHeaderBytes);
    put32(info + 4, layout.width);
    // 0u - height wraps to the two's-complement negative, e.g. a height of 3 is stored as -3.
    put32(info + 8, layout.topDown ? 0u - layout.height : layout.height);
    put16(info + 12, 1);
    put16(info + 14, layout.bitsPerPixel);
    put32(info + 20, layout.imageSize);
    put32(info + 32, layout.colourCount);
    return bytes;
}

} // namespace kzlib
