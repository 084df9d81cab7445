#pragma once
#include "image/byte_buffer.h"

#include <QImage>

namespace glasspane::image {

// The quality JPEG answers get when nobody asks for another.
inline constexpr int kDefaultJpegQuality = 75;

// Baseline JPEG through libjpeg-turbo, straight from the picture's 32-bit
// pixels (no conversion pass) with 4:2:0 chroma, or 8-bit grey as one
// plane; one quantisation step for all frequencies, Huffman tables made for
// the pictures (see jpeg_writer.cpp). quality 1..100 (outside: clamped)
// scales the step as libjpeg scales its tables. Appends to out; false when
// the library refuses the picture.
bool WriteJpeg(const QImage& image, int quality, ByteBuffer& out);

} // namespace glasspane::image
