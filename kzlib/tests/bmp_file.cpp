/*
 * Parses a whole BMP file held in memory and checks at once that its file size, pixel offset and
 * image size fields agree with each other and with the byte count, so later reads can rely on
 * them. Fields are read little-endian through bounds-checked at(), so any read past the end throws
 * std::out_of_range. at() turns viewer coordinates into a stored row, bottom-up or top-down by the
 * sign of the height. It decodes 1, 8, 24 or 32 bits per pixel and indexes the colour table for
 * the first two.
 */
#include "kzlib/tests/bmp_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kzlib_test {

BmpFile BmpFile::load(const std::string& path, std::size_t skipBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The prefix is dropped so that the rest parses as if it began the file; a file written after
    // seven bytes is read with skipBytes 7.
    if (bytes.size() < skipBytes) throw std::runtime_error("file shorter than its prefix");
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(skipBytes));
    return parse(std::move(bytes));
}

BmpFile BmpFile::parse(std::vector<uint8_t> bytes) {
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') throw std::runtime_error("not a BMP file");
    BmpFile file(std::move(bytes));
    if (file.u32(14) != 40) throw std::runtime_error("information header is not 40 bytes");
    if (file.fileSizeField() != file.bytes()) throw std::runtime_error("file size field disagrees with the file");
    // Each table entry takes four bytes after the 54 header bytes: two colours give 62, and 256
    // give 1078.
    if (file.pixelOffset() != 54 + 4 * file.colourCount()) throw std::runtime_error("pixel offset disagrees");
    if (file.pixelOffset() + uint64_t{file.imageSize()} != file.bytes())
        throw std::runtime_error("image size disagrees with the file");
    // The rows may fill less than the image size; the remainder is what tailAfterRows returns.
    if (uint64_t{file.rowBytes()} * file.rows() > file.imageSize())
        throw std::runtime_error("rows do not fit the image size");
    return file;
}

uint16_t BmpFile::u16(std::size_t at) const { return static_cast<uint16_t>(bytes_.at(at) | bytes_.at(at + 1) << 8); }

uint32_t BmpFile::u32(std::size_t at) const { return u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16; }

Rgb BmpFile::tableEntry(unsigned index) const {
    if (index >= colourCount()) throw std::out_of_range("pixel outside the colour table");
    const std::size_t at = 54 + 4 * std::size_t{index};
    // Entries are stored blue, green, red, then an unused byte.
    return {bytes_.at(at + 2), bytes_.at(at + 1), bytes_.at(at)};
}

Rgb BmpFile::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= static_cast<int64_t>(rows()))
        throw std::out_of_range("pixel outside the picture");
    // In a bottom-up file the top row is stored last: with 3 rows, y 0 reads stored row 2.
    const auto stored = static_cast<std::size_t>(topDown() ? y : rows() - 1 - static_cast<uint32_t>(y));
    const std::size_t row = pixelOffset() + std::size_t{rowBytes()} * stored;
    switch (bitsPerPixel()) {
    // The leftmost pixel sits in the high bit: x 9 reads byte 1, shifted right by 6.
    case 1: return tableEntry((bytes_.at(row + x / 8) >> (7 - x % 8)) & 1);
    case 8: return tableEntry(bytes_.at(row + x));
    case 24:
    case 32: {
        const std::size_t at = row + static_cast<std::size_t>(x) * (bitsPerPixel() / 8);
        return {bytes_.at(at + 2), bytes_.at(at + 1), bytes_.at(at)};
    }
    default: throw std::runtime_error("unexpected bits per pixel");
    }
}

std::vector<uint8_t> BmpFile::tailAfterRows() const {
    const std::size_t rowsEnd = pixelOffset() + std::size_t{rowBytes()} * rows();
    return {bytes_.begin() + static_cast<std::ptrdiff_t>(rowsEnd), bytes_.end()};
}

} // namespace kzlib_test
