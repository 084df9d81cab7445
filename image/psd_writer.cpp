#include "image/pixel_rows.h"
#include "image/writers.h"

#include <cstring>
#include <vector>

namespace glasspane::image {

bool WritePsd(const QImage& image, ByteBuffer& out) {
    // The format's limit for a plain PSD file.
    if (image.isNull() || image.width() > 30000 || image.height() > 30000) return false;
    const bool grey = IsGrey(image);
    const int channels = grey ? 1 : 3;
    out.Append("8BPS", 4);
    out.PutBe16(1); // version
    out.Append("\0\0\0\0\0\0", 6);
    out.PutBe16(uint32_t(channels));
    out.PutBe32(uint32_t(image.height()));
    out.PutBe32(uint32_t(image.width()));
    out.PutBe16(8);            // bits per channel
    out.PutBe16(grey ? 1 : 3); // grey / RGB
    out.PutBe32(0);            // colour mode data
    out.PutBe32(0);            // image resources
    out.PutBe32(0);            // layers and masks
    out.PutBe16(0);            // raw image data, one plane after the other
    const size_t width = size_t(image.width());
    if (grey) {
        for (int y = 0; y < image.height(); ++y) std::memcpy(out.Extend(width), image.constScanLine(y), width);
        return true;
    }
    std::vector<uint8_t> rgb(width * 3);
    const size_t planeBytes = width * size_t(image.height());
    uint8_t* planes = out.Extend(3 * planeBytes);
    for (int y = 0; y < image.height(); ++y) {
        RgbRow(image, y, rgb.data());
        for (int c = 0; c < 3; ++c) {
            uint8_t* row = planes + size_t(c) * planeBytes + size_t(y) * width;
            for (size_t x = 0; x < width; ++x) row[x] = rgb[3 * x + size_t(c)];
        }
    }
    return true;
}

} // namespace glasspane::image
