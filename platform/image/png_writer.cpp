/*
 * Encodes a QImage as a PNG byte stream in memory and can write that stream to a file descriptor.
 * EncodePng writes the signature, then an IHDR chunk, then one IDAT chunk holding every row
 * compressed in a single deflate stream, then IEND. Each row goes through PackRow into PNG byte
 * order and then through the "up" filter against the row before it. Chunk frames each part with
 * its length and a CRC.
 */
#include "platform/image/png_writer.h"
#include "platform/write_all.h"

#include <zlib.h>

#include <cstring>

namespace platform::image {

namespace {

// Appends v most significant byte first, as PNG stores every 32-bit number.
void PutBe32(std::vector<unsigned char>& out, uint32_t v) {
    unsigned char b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

// Appends one PNG chunk: length, the four type bytes, the data, then a CRC taken over the type and
// data but not the length. For IEND, size is 0, so the CRC covers only the four type bytes.
void Chunk(std::vector<unsigned char>& out, const char type[4], const unsigned char* data, size_t size) {
    PutBe32(out, uint32_t(size));
    size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, out.data() + typeAt, uInt(4 + size));
    PutBe32(out, uint32_t(crc));
}

// One row in PNG byte order: RGB for colour, one byte for grey.
void PackRow(const QImage& image, int y, bool grey, unsigned char* row) {
    const int width = image.width();
    if (grey) {
        std::memcpy(row, image.constScanLine(y), size_t(width));
        return;
    }
    // Only red, green and blue are written, so any alpha of an ARGB32 source is left out of the
    // file.
    const QRgb* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
        QRgb p = src[x];
        row[3 * x] = uint8_t(qRed(p));
        row[3 * x + 1] = uint8_t(qGreen(p));
        row[3 * x + 2] = uint8_t(qBlue(p));
    }
}

} // namespace

bool EncodePng(const QImage& input, std::vector<unsigned char>& out) {
    if (input.isNull()) return false;
    const bool grey = input.format() == QImage::Format_Grayscale8;
    QImage converted;
    const QImage* image = &input;
    // Grayscale8, RGB32 and ARGB32 are read in place; any other format is first converted to RGB32
    // so that PackRow can read QRgb words.
    if (!grey && input.format() != QImage::Format_RGB32 && input.format() != QImage::Format_ARGB32) {
        converted = input.convertToFormat(QImage::Format_RGB32);
        image = &converted;
    }
    const uint32_t width = uint32_t(image->width()), height = uint32_t(image->height());
    const size_t channels = grey ? 1 : 3;
    const size_t rowBytes = width * channels;

    out.clear();
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), signature, signature + 8);
    unsigned char header[13];
    auto be32 = [](unsigned char* p, uint32_t v) {
        p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
    };
    be32(header, width);
    be32(header + 4, height);
    header[8] = 8;                 // bit depth
    header[9] = grey ? 0 : 2;      // grey or truecolour
    header[10] = header[11] = header[12] = 0;
    Chunk(out, "IHDR", header, sizeof header);

    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // previous starts as all zeros, so the first row's "up" filter leaves its bytes unchanged.
    std::vector<unsigned char> previous(rowBytes, 0), current(rowBytes), filtered(rowBytes + 1);
    // The output buffer is sized by deflateBound for all filtered rows, so every deflate call can
    // write without a refill; a row that is only partly consumed counts as a failure.
    std::vector<unsigned char> compressed(deflateBound(&z, uLong((rowBytes + 1) * height)));
    z.next_out = compressed.data();
    z.avail_out = uInt(compressed.size());
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y) {
        PackRow(*image, int(y), grey, current.data());
        filtered[0] = 2;  // up
        // Differences wrap modulo 256; for example, a current byte of 10 over a previous byte of
        // 250 gives 16.
        for (size_t i = 0; i < rowBytes; ++i) filtered[i + 1] = uint8_t(current[i] - previous[i]);
        // After the swap, previous holds the row just packed, and the old buffer is overwritten by
        // the next PackRow.
        current.swap(previous);
        z.next_in = filtered.data();
        z.avail_in = uInt(filtered.size());
        ok = deflate(&z, Z_NO_FLUSH) == Z_OK && z.avail_in == 0;
    }
    ok = ok && deflate(&z, Z_FINISH) == Z_STREAM_END;
    size_t produced = compressed.size() - z.avail_out;
    deflateEnd(&z);
    if (!ok) return false;
    Chunk(out, "IDAT", compressed.data(), produced);
    Chunk(out, "IEND", nullptr, 0);
    return true;
}

bool WritePngFile(const QImage& image, int fd) {
    std::vector<unsigned char> bytes;
    if (!EncodePng(image, bytes)) return false;
    return platform::WriteAll(fd, bytes.data(), bytes.size());
}

} // namespace platform::image
