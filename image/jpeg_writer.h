#pragma once
#include "image/byte_buffer.h"

#include <QImage>

namespace glasspane::image {

// The quality JPEG answers get when nobody asks for another.
inline constexpr int kDefaultJpegQuality = 75;

// Baseline JPEG through libjpeg-turbo, straight from the picture's 32-bit
// pixels (no conversion pass) with 4:2:0 chroma, or 8-bit grey as one
// plane; our own quantisation (jpeg_quantisation.h) and Huffman tables made
// for the pictures (see jpeg_writer.cpp). quality 1..100 (outside:
// clamped). Appends to out; false when the library refuses the picture.
bool WriteJpeg(const QImage& image, int quality, ByteBuffer& out);

} // namespace glasspane::image
