#include "image/pixel_rows.h"
#include "image/writers.h"

#include <vector>

namespace glasspane::image {

namespace {

// WBMP's multi-byte integer: 7 bits a byte, most significant group first,
// every byte but the last with its high bit set. 128 is 0x81 0x00.
void PutMultiByte(ByteBuffer& out, uint32_t value) {
    uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = uint8_t(value & 0x7f);
        value >>= 7;
    } while (value);
    while (count-- > 0) out.PutByte(uint8_t(groups[count] | (count ? 0x80 : 0)));
}

} // namespace

bool WriteWbmp(const QImage& image, ByteBuffer& out) {
    if (image.isNull()) return false;
    out.PutByte(0); // type 0: bi-level, uncompressed
    out.PutByte(0); // fixed header
    PutMultiByte(out, uint32_t(image.width()));
    PutMultiByte(out, uint32_t(image.height()));
    const size_t rowBytes = (size_t(image.width()) + 7) / 8;
    std::vector<uint8_t> grey(size_t(image.width()));
    for (int y = 0; y < image.height(); ++y)
        BilevelRow(image, y, /*darkIsOne=*/false, grey.data(), out.Extend(rowBytes));
    return true;
}

} // namespace glasspane::image
