/*
 * Writes a Sun raster file: eight big-endian header words, then a 768-byte ramp colour map for
 * grey pictures, then the rows padded to even length. Colour rows are stored blue, green, red.
 */
#include "image/pixel_rows.h"
#include "image/writers.h"

#include <cstring>

namespace glasspane::image {

bool WriteRas(const QImage& image, ByteBuffer& out) {
    if (image.isNull()) return false;
    const bool grey = IsGrey(image);
    const size_t used = size_t(image.width()) * (grey ? 1 : 3);
    // For example, colour width 5 gives 15 used bytes and rowBytes 16; grey width 4 stays at 4.
    const size_t rowBytes = (used + 1) & ~size_t(1); // rows end on 16 bits
    const uint64_t length = uint64_t(rowBytes) * uint64_t(image.height());
    // The header's length field is 32 bits, so larger pictures are refused.
    if (length > UINT32_MAX) return false;
    out.PutBe32(0x59a66a95);
    out.PutBe32(uint32_t(image.width()));
    out.PutBe32(uint32_t(image.height()));
    out.PutBe32(grey ? 8 : 24);
    out.PutBe32(uint32_t(length));
    out.PutBe32(1);            // standard type: colour pixels blue, green, red
    out.PutBe32(grey ? 1 : 0); // grey: an RGB colour map
    out.PutBe32(grey ? 768 : 0);
    // Each of the three channel tables maps entry i to i, so a grey byte shows as that grey.
    for (int channel = 0; grey && channel < 3; ++channel)
        for (uint32_t i = 0; i < 256; ++i) out.PutByte(uint8_t(i));
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* row = out.Extend(rowBytes);
        if (grey)
            std::memcpy(row, image.constScanLine(y), used);
        else
            BgrRow(image, y, row);
        // The padding byte is set to 0.
        if (rowBytes > used) row[used] = 0;
    }
    return true;
}

} // namespace glasspane::image
