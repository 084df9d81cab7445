#pragma once
#include "image/byte_buffer.h"
#include "image/jpeg_quality.h"

#include <QImage>

namespace glasspane::image {

// Baseline JPEG through libjpeg-turbo, straight from the picture's 32-bit
// pixels (no conversion pass) with 4:2:0 chroma, or 8-bit grey as one
// plane; our own quantisation (jpeg_quantisation.h) and Huffman tables made
// for the pictures (see jpeg_writer.cpp). quality kMinJpegQuality..kMaxJpegQuality
// (outside: clamped). Appends to out; false when the library refuses the picture.
bool WriteJpeg(const QImage& image, int quality, ByteBuffer& out);

} // namespace glasspane::image
