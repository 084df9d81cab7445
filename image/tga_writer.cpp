#include "image/pixel_rows.h"
#include "image/writers.h"

#include <cstring>

namespace glasspane::image {

bool WriteTga(const QImage& image, ByteBuffer& out) {
    if (image.isNull() || image.width() > 0xffff || image.height() > 0xffff) return false;
    const bool grey = IsGrey(image);
    out.PutByte(0);                             // no image id
    out.PutByte(0);                             // no colour map
    out.PutByte(grey ? 3 : 2);                  // uncompressed grey / truecolour
    for (int i = 0; i < 5; ++i) out.PutByte(0); // colour map: first entry, length, entry size
    out.PutLe16(0);                             // origin x
    out.PutLe16(0);                             // origin y
    out.PutLe16(uint32_t(image.width()));
    out.PutLe16(uint32_t(image.height()));
    out.PutByte(grey ? 8 : 24);
    out.PutByte(0x20); // top row first, no alpha bits
    const size_t rowBytes = size_t(image.width()) * (grey ? 1 : 3);
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* row = out.Extend(rowBytes);
        if (grey)
            std::memcpy(row, image.constScanLine(y), rowBytes);
        else
            BgrRow(image, y, row);
    }
    static const char footer[26] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
    out.Append(footer, sizeof footer);
    return true;
}

} // namespace glasspane::image
