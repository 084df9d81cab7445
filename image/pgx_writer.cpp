/*
 * Writes the picture as a text header holding its width and height, then one grey byte per pixel,
 * rows back to back.
 */
#include "image/pixel_rows.h"
#include "image/writers.h"

#include <cstdio>

namespace glasspane::image {

bool WritePgx(const QImage& image, ByteBuffer& out) {
    if (image.isNull()) return false;
    char header[64];
    const int length = std::snprintf(header, sizeof header, "PG ML + 8 %d %d\n", image.width(), image.height());
    out.Append(header, size_t(length));
    for (int y = 0; y < image.height(); ++y) GreyRow(image, y, out.Extend(size_t(image.width())));
    return true;
}

} // namespace glasspane::image
