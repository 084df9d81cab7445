/*
 * Writes a QImage as a bottom-up BMP into out. It uses 8 bits per pixel with a grey palette when
 * IsGrey says so, and 24-bit BGR otherwise. The header fields are appended first, then the padded
 * pixel rows.
 */
#include "image/pixel_rows.h"
#include "image/writers.h"

#include <cstring>

namespace glasspane::image {

bool WriteBmp(const QImage& image, ByteBuffer& out) {
    if (image.isNull()) return false;
    const bool grey = IsGrey(image);
    const uint32_t width = uint32_t(image.width()), height = uint32_t(image.height());
    // Rows are padded to a multiple of 4 bytes: a width of 5 at 24 bits gives (120 + 31) / 32 * 4
    // = 16 bytes.
    const uint64_t rowBytes = (uint64_t(width) * (grey ? 8 : 24) + 31) / 32 * 4;
    const uint32_t paletteBytes = grey ? 256 * 4 : 0;
    const uint64_t fileSize = 54 + paletteBytes + rowBytes * height;
    // The file-size header field is only 32 bits wide.
    if (fileSize > UINT32_MAX) return false;
    out.PutByte('B');
    out.PutByte('M');
    out.PutLe32(uint32_t(fileSize));
    out.PutLe32(0);
    // Pixels start after the 14 + 40 header bytes and the palette, if any.
    out.PutLe32(54 + paletteBytes);
    out.PutLe32(40);
    out.PutLe32(width);
    out.PutLe32(height);
    out.PutLe16(1);
    out.PutLe16(grey ? 8 : 24);
    out.PutLe32(0); // uncompressed
    out.PutLe32(uint32_t(rowBytes * height));
    out.PutLe32(2835); // 72 dots per inch
    out.PutLe32(2835);
    out.PutLe32(grey ? 256 : 0);
    out.PutLe32(0);
    // Entry i holds i in the blue, green and red bytes plus a zero byte: 5 * 0x010101 is 0x050505.
    for (uint32_t i = 0; grey && i < 256; ++i) out.PutLe32(i * 0x010101u);
    // A BMP with a positive height stores its bottom row first, so the image's last row is written
    // first.
    for (int y = int(height) - 1; y >= 0; --y) {
        uint8_t* row = out.Extend(size_t(rowBytes));
        if (grey)
            std::memcpy(row, image.constScanLine(y), width);
        else
            BgrRow(image, y, row);
        const size_t used = size_t(width) * (grey ? 1 : 3);
        // Padding bytes are zeroed because Extend leaves new bytes uninitialised.
        std::memset(row + used, 0, size_t(rowBytes) - used);
    }
    return true;
}

} // namespace glasspane::image
