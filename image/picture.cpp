/*
 * Holds one picture as a QImage kept in 8-bit grey or 32-bit RGB and carries it through loading,
 * adopting BMP bytes, in-place edits, encoding and saving. Edits that change the size or format
 * build their result through NewImage and then replace image_. With a workspace, NewImage picks
 * whichever of its two picture buffers does not hold the current pixels, so an edit can read the
 * old picture while writing the new one. Without a workspace each result gets its own allocation.
 */
#include "image/picture.h"
#include "image/bmp_capture.h"
#include "image/encoder.h"
#include "image/workspace.h"
#include "platform/file_replacement.h"
#include "platform/write_all.h"

#include <cmath>
#include <cstring>

namespace glasspane::image {

// Every other format is converted to RGB32, so the edits below deal with just these two layouts.
void Picture::SetImage(QImage image) {
    if (image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    image_ = std::move(image);
}

bool Picture::Load(const std::string& path, int format) {
    QImage loaded;
    // A failed load leaves the picture empty rather than keeping the previous one.
    if (!CanLoad(format) || !loaded.load(QString::fromStdString(path), QtReaderName(format))) {
        image_ = QImage();
        return false;
    }
    SetImage(std::move(loaded));
    return true;
}

bool Picture::AdoptBmp(uint8_t* bytes, size_t size) {
    // Cleared first, so every failing path returns with no picture.
    image_ = QImage();
    // Qt wants the pixels of 32-bit pictures 4-byte aligned, as the view is.
    if (IsCapturedBmpShape(bytes, size)) {
        // The QImage wraps these bytes without copying them, so bytes must stay alive while this
        // is the current picture.
        const PixelView pixels = PixelsOfBmp(bytes, size);
        if (pixels.IsNull()) return false; // rows cut short
        image_ = QImage(const_cast<uint8_t*>(pixels.bits), pixels.width, pixels.height, qsizetype(pixels.bytesPerLine),
                        QImage::Format_RGB32);
        return !image_.isNull();
    }
    // Any other BMP is decoded by Qt into its own memory and then brought to one of the two
    // formats.
    QImage decoded;
    if (!decoded.loadFromData(bytes, qsizetype(size), "BMP")) return false;
    SetImage(std::move(decoded));
    return true;
}

QImage Picture::NewImage(int width, int height, QImage::Format format) {
    // No workspace: an ordinary image with its own memory.
    if (!workspace_) return QImage(width, height, format);
    // The buffer that does not hold the current picture.
    ByteBuffer& target =
        image_.constBits() == workspace_->pictures[0].data() ? workspace_->pictures[1] : workspace_->pictures[0];
    // Rows are padded to a multiple of 4 bytes: a grey row 5 pixels wide takes (5 + 3) & ~3 = 8
    // bytes, while RGB32 rows need no padding.
    const qsizetype bytesPerLine =
        (qsizetype(width) * (format == QImage::Format_Grayscale8 ? 1 : 4) + 3) & ~qsizetype(3);
    // The returned QImage points into target, so it must become image_ before NewImage is called
    // again; otherwise the same buffer is picked and overwritten.
    target.clear();
    uint8_t* bytes = target.Extend(size_t(bytesPerLine) * size_t(height));
    return QImage(bytes, width, height, bytesPerLine, format);
}

bool Picture::Encode(int format, Workspace& workspace) const { return image::Encode(image_, format, workspace); }

bool Picture::Save(const std::string& path, int format) const {
    // The file is replaced only if encoding succeeded, every byte was written and the commit went
    // through; the calls short-circuit in that order.
    Workspace workspace;
    if (!Encode(format, workspace)) return false;
    platform::FileReplacement file(path);
    return file.Open() && platform::WriteAll(file.Fd(), workspace.output.data(), workspace.output.size()) &&
           file.Commit();
}

void Picture::Negative() {
    if (image_.isNull()) return;
    if (image_.format() == QImage::Format_Grayscale8) {
        for (int y = 0; y < image_.height(); ++y) {
            uchar* row = image_.scanLine(y);
            for (int x = 0; x < image_.width(); ++x) row[x] = uchar(255 - row[x]);
        }
        return;
    }
    // XOR with 0x00ffffff inverts the three colour bytes and leaves the top byte as it was:
    // 0xff102030 becomes 0xffefdfcf.
    for (int y = 0; y < image_.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = 0; x < image_.width(); ++x) row[x] ^= 0x00ffffffu;
    }
}

void Picture::GrayScale() {
    if (image_.isNull() || image_.format() == QImage::Format_Grayscale8) return;
    // Reads image_ while writing into the other workspace buffer.
    QImage grey = NewImage(image_.width(), image_.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < image_.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        uchar* dst = grey.scanLine(y);
        for (int x = 0; x < image_.width(); ++x) {
            QRgb p = src[x];
            // The weights sum to 1000, so white (255, 255, 255) gives exactly 255 and every result
            // fits a byte.
            dst[x] = uchar((299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p)) / 1000);
        }
    }
    image_ = std::move(grey);
}

namespace {

// Exact values at multiples of 90 degrees, so quarter turns map pixel
// centres onto pixel centres without rounding noise.
void SinCos(double degrees, double& s, double& c) {
    double turns = degrees / 90.0;
    if (turns == std::floor(turns)) {
        static const double sines[] = {0, 1, 0, -1}, cosines[] = {1, 0, -1, 0};
        // The remainder is taken twice so that negative turns land in 0..3: -90 degrees gives (-1
        // % 4 + 4) % 4 = 3, with sine -1 and cosine 0.
        long quarter = ((long(turns) % 4) + 4) % 4;
        s = sines[quarter];
        c = cosines[quarter];
        return;
    }
    double radians = degrees * M_PI / 180.0;
    s = std::sin(radians);
    c = std::cos(radians);
}

template <typename Pixel>
void RotateInto(const QImage& src, QImage& dst, double s, double c) {
    const double srcCx = src.width() / 2.0, srcCy = src.height() / 2.0;
    const double dstCx = dst.width() / 2.0, dstCy = dst.height() / 2.0;
    const int w = src.width(), h = src.height();
    // A quarter turn moves one source pixel a step: the first pixel of a row
    // is found as any other, the rest by whole steps.
    const bool quarter = s == std::floor(s) && c == std::floor(c);
    // The stride is counted in pixels, so pointer steps below move by whole pixels.
    const intptr_t stride = src.bytesPerLine() / intptr_t(sizeof(Pixel));
    const Pixel* pixels = reinterpret_cast<const Pixel*>(src.constBits());
    for (int y = 0; y < dst.height(); ++y) {
        Pixel* out = reinterpret_cast<Pixel*>(dst.scanLine(y));
        const double dy = y + 0.5 - dstCy;
        if (quarter) {
            const double dx = 0.5 - dstCx;
            // Inside by construction: the turned picture fills its box.
            const intptr_t sx = intptr_t(std::floor(dx * c - dy * s + srcCx));
            const intptr_t sy = intptr_t(std::floor(dx * s + dy * c + srcCy));
            const Pixel* in = pixels + sy * stride + sx;
            // One pixel right in the destination adds c to the source column and s to the source
            // row.
            const intptr_t step = intptr_t(c) + intptr_t(s) * stride;
            for (int x = 0; x < dst.width(); ++x, in += step) out[x] = *in;
            continue;
        }
        for (int x = 0; x < dst.width(); ++x) {
            const double dx = x + 0.5 - dstCx;
            // Inverse of a counter-clockwise turn on a y-down screen.
            const double sx = std::floor(dx * c - dy * s + srcCx);
            const double sy = std::floor(dx * s + dy * c + srcCy);
            // Source positions outside the picture, such as the corners an oblique turn opens,
            // become opaque black, or 0 in grey.
            if (sx >= 0 && sy >= 0 && sx < w && sy < h)
                out[x] = reinterpret_cast<const Pixel*>(src.constScanLine(int(sy)))[int(sx)];
            else
                out[x] = Pixel(std::is_same_v<Pixel, QRgb> ? 0xff000000u : 0);
        }
    }
}

template <typename Pixel>
void ResampleInto(const QImage& src, QImage& dst) {
    // 64-bit, so products like x * oldW cannot overflow int.
    const int64_t oldW = src.width(), oldH = src.height(), newW = dst.width(), newH = dst.height();
    std::vector<int> columns(size_t(dst.width()));
    // Nearest pixel by truncation, computed once for every row: shrinking 10 columns to 4 picks
    // columns 0, 2, 5 and 7.
    for (int64_t x = 0; x < newW; ++x) columns[size_t(x)] = int(x * oldW / newW);
    for (int64_t y = 0; y < newH; ++y) {
        const Pixel* in = reinterpret_cast<const Pixel*>(src.constScanLine(int(y * oldH / newH)));
        Pixel* out = reinterpret_cast<Pixel*>(dst.scanLine(int(y)));
        for (int64_t x = 0; x < newW; ++x) out[x] = in[columns[size_t(x)]];
    }
}

} // namespace

bool Picture::Rotate(float angleDegrees) {
    if (image_.isNull()) return false;
    if (angleDegrees == 0.0f) return true;
    double s, c;
    SinCos(double(angleDegrees), s, c);
    const double w = image_.width(), h = image_.height();
    // The bounding box of the turned picture, rounded to nearest. A quarter turn swaps width and
    // height; 30 degrees on 100 x 50 gives 86.6 + 25 = 111.6, so 112 wide, and 43.3 + 50 = 93.3,
    // so 93 high.
    const int newW = int(std::floor(0.5 + std::fabs(w * c) + std::fabs(h * s)));
    const int newH = int(std::floor(0.5 + std::fabs(w * s) + std::fabs(h * c)));
    if (newW <= 0 || newH <= 0) return false;
    QImage rotated = NewImage(newW, newH, image_.format());
    // When no image could be made, the picture stays as it was.
    if (rotated.isNull()) return false;
    if (image_.format() == QImage::Format_Grayscale8)
        RotateInto<uchar>(image_, rotated, s, c);
    else
        RotateInto<QRgb>(image_, rotated, s, c);
    image_ = std::move(rotated);
    return true;
}

bool Picture::Resample(int newWidth, int newHeight, int /*mode*/) {
    if (image_.isNull() || newWidth <= 0 || newHeight <= 0) return false;
    // Same size: nothing to resample.
    if (newWidth == image_.width() && newHeight == image_.height()) return true;
    QImage resized = NewImage(newWidth, newHeight, image_.format());
    if (resized.isNull()) return false;
    if (image_.format() == QImage::Format_Grayscale8)
        ResampleInto<uchar>(image_, resized);
    else
        ResampleInto<QRgb>(image_, resized);
    image_ = std::move(resized);
    return true;
}

} // namespace glasspane::image
