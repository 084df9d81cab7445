/*
 * Converts the image into one bilevel plane, one bit per pixel with dark pixels as 1, and hands it
 * to the JBIG encoder. The encoder passes its output in pieces to Append, which adds them to out.
 */
#include "image/pixel_rows.h"
#include "image/writers.h"

// The header declares C functions without saying so.
extern "C" {
#include <jbig.h>
}

#include <vector>

namespace glasspane::image {

namespace {

void Append(unsigned char* start, size_t length, void* out) { static_cast<ByteBuffer*>(out)->Append(start, length); }

} // namespace

bool WriteJbig(const QImage& image, ByteBuffer& out) {
    if (image.isNull()) return false;
    // Each row is padded to whole bytes: a width of 10 takes 2 bytes.
    const size_t rowBytes = (size_t(image.width()) + 7) / 8;
    std::vector<uint8_t> plane(rowBytes * size_t(image.height()));
    // A scratch row of grey values that BilevelRow fills on its way to bits.
    std::vector<uint8_t> grey(size_t(image.width()));
    for (int y = 0; y < image.height(); ++y)
        BilevelRow(image, y, /*darkIsOne=*/true, grey.data(), plane.data() + size_t(y) * rowBytes);
    unsigned char* planes[1] = {plane.data()};
    jbg_enc_state state;
    jbg_enc_init(&state, (unsigned long)image.width(), (unsigned long)image.height(), 1, planes, Append, &out);
    // The whole file is produced inside this call, through Append.
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    return true;
}

} // namespace glasspane::image
