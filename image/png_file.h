#pragma once
// The PNG and MNG writers on bare pixels; no GUI library behind them.
#include "image/byte_buffer.h"
#include "image/pixel_view.h"

namespace glasspane::image {

class Workspace;

// Truecolour or grey, 8 bits a sample (see png_writer.cpp for the filters
// and the deflaters chosen).
bool WritePng(const PixelView& pixels, ByteBuffer& out, Workspace& workspace);
// A single-frame MNG: the PNG datastream between MHDR and MEND.
bool WriteMng(const PixelView& pixels, ByteBuffer& out, Workspace& workspace);

} // namespace glasspane::image
