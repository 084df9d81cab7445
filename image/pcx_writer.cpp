#include "image/pixel_rows.h"
#include "image/writers.h"

#include <vector>

namespace glasspane::image {

namespace {

// PCX run-length coding of one plane's scan line: a run (or a byte that
// looks like a run count) is a count byte 0xC0 | n followed by the value.
void PackLine(const uint8_t* line, size_t length, ByteBuffer& out) {
    size_t i = 0;
    while (i < length) {
        size_t run = 1;
        while (i + run < length && run < 63 && line[i + run] == line[i]) ++run;
        if (run > 1 || line[i] >= 0xC0) out.PutByte(uint8_t(0xC0 | run));
        out.PutByte(line[i]);
        i += run;
    }
}

} // namespace

bool WritePcx(const QImage& image, ByteBuffer& out) {
    if (image.isNull() || image.width() > 0xffff || image.height() > 0xffff) return false;
    const bool grey = IsGrey(image);
    const int planes = grey ? 1 : 3;
    const size_t width = size_t(image.width());
    const size_t bytesPerLine = (width + 1) & ~size_t(1); // even, as the format asks
    uint8_t* header = out.Extend(128);
    for (int i = 0; i < 128; ++i) header[i] = 0;
    header[0] = 0x0A; // ZSoft
    header[1] = 5;    // version 3.0 and later
    header[2] = 1;    // run-length encoded
    header[3] = 8;    // bits per pixel and plane
    const uint32_t right = uint32_t(width - 1), bottom = uint32_t(image.height() - 1);
    header[8] = uint8_t(right);
    header[9] = uint8_t(right >> 8);
    header[10] = uint8_t(bottom);
    header[11] = uint8_t(bottom >> 8);
    header[12] = 72; // dots per inch
    header[14] = 72;
    header[65] = uint8_t(planes);
    header[66] = uint8_t(bytesPerLine);
    header[67] = uint8_t(bytesPerLine >> 8);
    header[68] = grey ? 2 : 1; // palette is grey / colour
    std::vector<uint8_t> rgb(width * 3), plane(bytesPerLine, 0);
    for (int y = 0; y < image.height(); ++y) {
        if (grey) {
            GreyRow(image, y, plane.data());
            PackLine(plane.data(), bytesPerLine, out);
            continue;
        }
        RgbRow(image, y, rgb.data());
        for (int p = 0; p < 3; ++p) {
            for (size_t x = 0; x < width; ++x) plane[x] = rgb[3 * x + size_t(p)];
            PackLine(plane.data(), bytesPerLine, out);
        }
    }
    if (grey) {
        out.PutByte(0x0C); // a 256-colour palette follows
        for (uint32_t i = 0; i < 256; ++i) {
            out.PutByte(uint8_t(i));
            out.PutByte(uint8_t(i));
            out.PutByte(uint8_t(i));
        }
    }
    return true;
}

} // namespace glasspane::image
