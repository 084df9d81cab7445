#pragma once
#include <QImage>

namespace glasspane::image {

class Workspace;

// Encodes a picture (32-bit RGB, alpha ignored, or 8-bit grey) as one file
// of the numbered format into workspace.output, replacing what it held.
// False when the format can't be written here (WhyNotWritable says why) or
// the encoder refused the picture.
bool Encode(const QImage& image, int format, Workspace& workspace);

} // namespace glasspane::image
