/*
 * Turns one row of a picture into the byte layout a writer stores: three bytes a pixel in either
 * channel order, one grey byte, or packed bits. Grey pictures read their bytes directly and colour
 * pictures read 32-bit pixels, so each function handles both. The caller provides an output buffer
 * of width × 3, width or (width + 7) / 8 bytes.
 */
#include "image/pixel_rows.h"

#include <cstring>

namespace glasspane::image {

namespace {

// Three bytes a pixel: red first, or blue first.
template <bool RedFirst>
void ThreeByteRow(const QImage& image, int y, uint8_t* out) {
    const int width = image.width();
    if (IsGrey(image)) {
        const uint8_t* in = image.constScanLine(y);
        // A grey pixel becomes three equal bytes, so grey pictures still fill a colour layout.
        for (int x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
        return;
    }
    const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
        // RedFirst swaps only the outer bytes; green always stays in the middle.
        out[3 * x] = uint8_t(RedFirst ? qRed(in[x]) : qBlue(in[x]));
        out[3 * x + 1] = uint8_t(qGreen(in[x]));
        out[3 * x + 2] = uint8_t(RedFirst ? qBlue(in[x]) : qRed(in[x]));
    }
}

} // namespace

void RgbRow(const QImage& image, int y, uint8_t* out) { ThreeByteRow<true>(image, y, out); }

void BgrRow(const QImage& image, int y, uint8_t* out) { ThreeByteRow<false>(image, y, out); }

void GreyRow(const QImage& image, int y, uint8_t* out) {
    const int width = image.width();
    if (IsGrey(image)) {
        std::memcpy(out, image.constScanLine(y), size_t(width));
        return;
    }
    const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) out[x] = Luminance(in[x]);
}

void BilevelRow(const QImage& image, int y, bool darkIsOne, uint8_t* grey, uint8_t* out) {
    const int width = image.width();
    // The grey buffer must hold width bytes; it is scratch space for the luminance pass.
    GreyRow(image, y, grey);
    // The loop below only sets bits, so the row is cleared first. For width 10 this clears 2
    // bytes: pixels 8 and 9 land in byte 1 as 0x80 and 0x40, and its low six bits stay 0.
    std::memset(out, 0, size_t(width + 7) / 8);
    for (int x = 0; x < width; ++x)
        if (IsDark(grey[x]) == darkIsOne) out[x / 8] |= uint8_t(0x80u >> (x % 8));
}

} // namespace glasspane::image
