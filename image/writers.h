#pragma once
// One writer per format: each appends one whole file to `out`. The picture is
// 32-bit RGB (its alpha byte is ignored) or 8-bit grey. False when the
// picture can't be written in that format.
#include "image/byte_buffer.h"
#include "image/pixel_view.h"

#include <QImage>

namespace glasspane::image {

class Workspace;

// 24-bit (grey: 8-bit with a grey palette), rows bottom-up, uncompressed.
bool WriteBmp(const QImage& image, ByteBuffer& out);
// The pixels of a picture as the toolkit-free writers (png_file.h) take them.
PixelView ViewOf(const QImage& image);
// GIF89a with one 256-entry palette: the picture's own colours when it has
// at most 256, else giflib's median-cut palette; grey pictures keep their greys.
bool WriteGif(const QImage& image, ByteBuffer& out, Workspace& workspace);
// JPEG 2000, lossless, as a JP2 file or (codestream) a bare JPC codestream.
bool WriteJpeg2000(const QImage& image, bool codestream, ByteBuffer& out);
// JBIG (BIE), one bi-level plane: dark pixels (see kBilevelThreshold) black.
bool WriteJbig(const QImage& image, ByteBuffer& out);
// WBMP type 0: dark pixels black, light ones white.
bool WriteWbmp(const QImage& image, ByteBuffer& out);
// Through Qt's writer of that name ("jpeg", "tiff").
bool WriteWithQt(const QImage& image, const char* qtFormat, ByteBuffer& out);
// ICO with one 32-bit entry. An icon's sides are at most 256 pixels, so a
// larger picture is scaled down, smoothly and keeping its proportions, until
// it fits 256 x 256 (a 1920 x 1080 screen becomes 256 x 144).
bool WriteIco(const QImage& image, ByteBuffer& out);
// Truevision TGA, uncompressed, 24-bit colour or 8-bit grey, top row first.
bool WriteTga(const QImage& image, ByteBuffer& out);
// ZSoft PCX version 5, run-length encoded: three 8-bit planes for colour, one
// plane with a grey palette for grey.
bool WritePcx(const QImage& image, ByteBuffer& out);
// PGX (the JPEG 2000 test format): one component, so the picture's luminance, 8-bit.
bool WritePgx(const QImage& image, ByteBuffer& out);
// Sun raster, standard type: 24-bit colour, or 8-bit grey with a grey colour map.
bool WriteRas(const QImage& image, ByteBuffer& out);
// Photoshop PSD, one layer-less RGB or grey image, uncompressed.
bool WritePsd(const QImage& image, ByteBuffer& out);
// Binary PPM (P6) for colour, PGM (P5) for grey, maximum value 255.
bool WritePnm(const QImage& image, ByteBuffer& out);

} // namespace glasspane::image
