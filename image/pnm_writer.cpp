/*
 * Writes a binary PGM (P5) for grey pictures or a binary PPM (P6) for colour ones, both with
 * maxval 255. The text header comes first, then the rows top to bottom with no padding.
 */
#include "image/pixel_rows.h"
#include "image/writers.h"

#include <cstdio>
#include <cstring>

namespace glasspane::image {

bool WritePnm(const QImage& image, ByteBuffer& out) {
    if (image.isNull()) return false;
    const bool grey = IsGrey(image);
    char header[64];
    const int length =
        std::snprintf(header, sizeof header, "P%c\n%d %d\n255\n", grey ? '5' : '6', image.width(), image.height());
    out.Append(header, size_t(length));
    const size_t rowBytes = size_t(image.width()) * (grey ? 1 : 3);
    for (int y = 0; y < image.height(); ++y) {
        // Only rowBytes of each scan line are copied, so any padding at the end of a scan line
        // stays out of the file.
        if (grey)
            std::memcpy(out.Extend(rowBytes), image.constScanLine(y), rowBytes);
        else
            RgbRow(image, y, out.Extend(rowBytes));
    }
    return true;
}

} // namespace glasspane::image
