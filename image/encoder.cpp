/*
 * Dispatches on the format number to one writer per format, each writing into workspace.output.
 * Encode clears the output and rejects formats CanSave refuses. It converts other pixel formats to
 * RGB32 and calls itself once on the result. A bad_alloc, or a writer's refusal, leaves the output
 * empty and returns false.
 */
#include "image/encoder.h"
#include "image/format.h"
#include "image/jpeg_writer.h"
#include "image/png_file.h"
#include "image/workspace.h"
#include "image/writers.h"

#include <new>

namespace glasspane::image {

namespace {

// Numbers without a case, such as WMF, SKA and RAW, fall through to false, though Encode has
// already turned them away through CanSave.
bool Write(const QImage& image, int format, Workspace& workspace) {
    ByteBuffer& out = workspace.output;
    switch (format) {
    case kBmp: return WriteBmp(image, out);
    case kGif: return WriteGif(image, out, workspace);
    case kJpeg: return WriteJpeg(image, kDefaultJpegQuality, out);
    case kPng: return WritePng(ViewOf(image), out, workspace);
    case kIco: return WriteIco(image, out);
    case kTiff: return WriteWithQt(image, "tiff", out);
    case kTga: return WriteTga(image, out);
    case kPcx: return WritePcx(image, out);
    case kWbmp: return WriteWbmp(image, out);
    case kJp2: return WriteJpeg2000(image, false, out);
    case kJpc: return WriteJpeg2000(image, true, out);
    case kPgx: return WritePgx(image, out);
    case kPnm: return WritePnm(image, out);
    case kRas: return WriteRas(image, out);
    case kJbig: return WriteJbig(image, out);
    case kMng: return WriteMng(ViewOf(image), out, workspace);
    case kPsd: return WritePsd(image, out);
    default: return false;
    }
}

} // namespace

// Rows keep Qt's stride from bytesPerLine. The grey flag is set only for Format_Grayscale8.
PixelView ViewOf(const QImage& image) {
    if (image.isNull()) return {};
    return {image.constBits(), image.width(), image.height(), size_t(image.bytesPerLine()),
            image.format() == QImage::Format_Grayscale8};
}

bool Encode(const QImage& image, int format, Workspace& workspace) {
    workspace.output.clear();
    if (image.isNull() || !CanSave(format)) return false;
    // The converted image is RGB32, so the nested call does not convert again; a null result stops
    // at the isNull check.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_Grayscale8)
        return Encode(image.convertToFormat(QImage::Format_RGB32), format, workspace);
    try {
        if (Write(image, format, workspace)) return true;
    } catch (const std::bad_alloc&) {}
    // Clears whatever a failed writer appended, so a failure never leaves a partial file in the
    // output.
    workspace.output.clear();
    return false;
}

} // namespace glasspane::image
