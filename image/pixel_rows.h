#pragma once
// Rows of a picture (32-bit RGB, whose alpha byte means nothing, or 8-bit
// grey) in the byte layouts the writers put into their files.
#include <QImage>

#include <cstdint>

namespace glasspane::image {

inline bool IsGrey(const QImage& image) { return image.format() == QImage::Format_Grayscale8; }

// Luminance (299 R + 587 G + 114 B) / 1000.
inline uint8_t Luminance(QRgb p) { return uint8_t((299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p)) / 1000); }

// Red, green, blue per pixel.
void RgbRow(const QImage& image, int y, uint8_t* out);
// Blue, green, red per pixel.
void BgrRow(const QImage& image, int y, uint8_t* out);
// One grey byte per pixel: the grey itself, or the colour's luminance.
void GreyRow(const QImage& image, int y, uint8_t* out);

// Bi-level formats (JBIG, WBMP) keep one bit per pixel: a pixel is dark when
// its luminance is below this threshold, the middle of the 0..255 range.
inline constexpr int kBilevelThreshold = 128;
inline bool IsDark(uint8_t grey) { return grey < kBilevelThreshold; }
// Packs a row, 8 pixels per byte, first pixel in the high bit: 1 for dark
// pixels when darkIsOne, else 1 for light ones; unused low bits are 0.
void BilevelRow(const QImage& image, int y, bool darkIsOne, uint8_t* grey, uint8_t* out);

} // namespace glasspane::image
