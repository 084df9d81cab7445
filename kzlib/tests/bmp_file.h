// Reads back the BMP files the library writes, checking their structure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kzlib_test {

struct Rgb {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

class BmpFile {
public:
    // Throws std::runtime_error when the file is not a well-formed BMP.
    static BmpFile load(const std::string& path, std::size_t skipBytes = 0);
    static BmpFile parse(std::vector<uint8_t> bytes);

    uint32_t fileSizeField() const { return u32(2); }
    uint32_t pixelOffset() const { return u32(10); }
    int32_t width() const { return static_cast<int32_t>(u32(18)); }
    int32_t height() const { return static_cast<int32_t>(u32(22)); }
    // Rows are stored top row first when the height is negative.
    bool topDown() const { return height() < 0; }
    uint32_t rows() const { return static_cast<uint32_t>(topDown() ? -int64_t{height()} : height()); }
    uint16_t planes() const { return u16(26); }
    uint16_t bitsPerPixel() const { return u16(28); }
    uint32_t compression() const { return u32(30); }
    uint32_t imageSize() const { return u32(34); }
    uint32_t colourCount() const { return u32(46); }
    std::size_t bytes() const { return bytes_.size(); }
    uint32_t rowBytes() const { return (static_cast<uint32_t>(width()) * bitsPerPixel() + 31) / 32 * 4; }

    // Colour at (x, y) counted from the top left, as a viewer shows it.
    Rgb at(int x, int y) const;
    // The pixel bytes that follow the last row inside the image size.
    std::vector<uint8_t> tailAfterRows() const;

private:
    explicit BmpFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint16_t u16(std::size_t at) const;
    uint32_t u32(std::size_t at) const;
    Rgb tableEntry(unsigned index) const;

    std::vector<uint8_t> bytes_;
};

} // namespace kzlib_test
