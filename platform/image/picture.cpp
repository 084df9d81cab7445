/*
 * Holds a picture as a QImage kept as 8-bit grey or 32-bit RGB, and does its own pixel work on it:
 * negative, grey scale, rotation and nearest-neighbour resampling. Loading and encoding go through
 * Qt's image plugins, looked up by format number. PNG is always written through EncodePng. Save
 * encodes into memory first and writes the file through FileReplacement, so a failed save leaves
 * any earlier file as it was.
 */
#include "platform/image/picture.h"
#include "platform/image/png_writer.h"
#include "platform/file_replacement.h"
#include "platform/write_all.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform::image {

namespace {

// Qt's name of each numbered format; null where Qt has none.
const char* QtFormatName(int format) {
    switch (format) {
    case kBmp: return "bmp";
    case kGif: return "gif";
    case kJpeg: return "jpeg";
    case kPng: return "png";
    case kIco: return "ico";
    case kTiff: return "tiff";
    case kTga: return "tga";
    case kWbmp: return "wbmp";
    case kMng: return "mng";
    case kPnm: return "ppm";
    default: return nullptr;
    }
}

bool QtCan(const QList<QByteArray>& supported, const char* name) {
    // A null name, a format Qt has no name for, is never supported.
    return name && supported.contains(QByteArray(name));
}

} // namespace

const char* MediaType(int format) {
    switch (format) {
    case kBmp: return "image/bmp";
    case kGif: return "image/gif";
    case kJpeg: return "image/jpeg";
    case kPng: return "image/png";
    case kIco: return "image/vnd.microsoft.icon";
    case kTiff: return "image/tiff";
    case kTga: return "image/x-tga";
    case kPcx: return "image/vnd.zbrush.pcx";
    case kWbmp: return "image/vnd.wap.wbmp";
    case kWmf: return "image/wmf";
    case kJp2: return "image/jp2";
    case kJpc: return "image/x-jpc";
    case kPgx: return "image/x-pgx";
    case kPnm: return "image/x-portable-anymap";
    case kRas: return "image/x-cmu-raster";
    case kJbig: return "image/jbig";
    case kMng: return "video/x-mng";
    case kPsd: return "image/vnd.adobe.photoshop";
    default: return "application/octet-stream";
    }
}

bool CanSave(int format) {
    // PNG needs no Qt writer because Save encodes it itself.
    return format == kPng || QtCan(QImageWriter::supportedImageFormats(), QtFormatName(format));
}

bool CanLoad(int format) {
    return QtCan(QImageReader::supportedImageFormats(), QtFormatName(format));
}

void Picture::SetImage(QImage image) {
    // Every other format is converted, so the pixel loops below only meet one-byte grey or
    // four-byte RGB pixels.
    if (image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    image_ = std::move(image);
}

bool Picture::Load(const std::string& path, int format) {
    const char* name = QtFormatName(format);
    QImage loaded;
    if (!CanLoad(format) || !loaded.load(QString::fromStdString(path), name)) {
        // A failed load clears the picture, so no stale image stays behind for a later Save.
        image_ = QImage();
        return false;
    }
    SetImage(std::move(loaded));
    return true;
}

bool Picture::Save(const std::string& path, int format) const {
    if (image_.isNull() || !CanSave(format)) return false;

    QByteArray encoded;
    // Both buffers live in this scope so that data keeps pointing at valid bytes until the file is
    // written.
    std::vector<unsigned char> png;
    const char* data;
    size_t size;
    if (format == kPng) {
        if (!EncodePng(image_, png)) return false;
        data = reinterpret_cast<const char*>(png.data());
        size = png.size();
    } else {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, QtFormatName(format));
        if (!writer.write(image_)) return false;
        data = encoded.constData();
        size = size_t(encoded.size());
    }

    platform::FileReplacement file(path);
    return file.Open() && platform::WriteAll(file.Fd(), data, size) && file.Commit();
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
    for (int y = 0; y < image_.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
        // XOR with 0x00ffffff flips red, green and blue and keeps the top byte: 0xff102030 becomes
        // 0xffefdfcf.
        for (int x = 0; x < image_.width(); ++x) row[x] ^= 0x00ffffffu;
    }
}

void Picture::GrayScale() {
    if (image_.isNull() || image_.format() == QImage::Format_Grayscale8) return;
    QImage grey(image_.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < image_.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        uchar* dst = grey.scanLine(y);
        for (int x = 0; x < image_.width(); ++x) {
            QRgb p = src[x];
            // The weights add up to 1000, so white (255, 255, 255) stays 255 and the result always
            // fits in a byte.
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
        // The double modulo brings negative turns into 0 to 3: -90 degrees gives turns -1, then -1
        // % 4 = -1, and (-1 + 4) % 4 = 3, so s = -1 and c = 0.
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
    for (int y = 0; y < dst.height(); ++y) {
        Pixel* out = reinterpret_cast<Pixel*>(dst.scanLine(y));
        const double dy = y + 0.5 - dstCy;
        for (int x = 0; x < dst.width(); ++x) {
            // Each target pixel centre is measured from the target's centre and mapped back into
            // the source, so every target pixel is written exactly once.
            const double dx = x + 0.5 - dstCx;
            // Inverse of a counter-clockwise turn on a y-down screen.
            const double sx = std::floor(dx * c - dy * s + srcCx);
            const double sy = std::floor(dx * s + dy * c + srcCy);
            // Points that fall outside the source become opaque black in RGB and 0 in grey.
            if (sx >= 0 && sy >= 0 && sx < w && sy < h)
                out[x] = reinterpret_cast<const Pixel*>(src.constScanLine(int(sy)))[int(sx)];
            else
                out[x] = Pixel(std::is_same_v<Pixel, QRgb> ? 0xff000000u : 0);
        }
    }
}

template <typename Pixel>
void ResampleInto(const QImage& src, QImage& dst) {
    // The products x*oldW and y*oldH are taken in 64 bits so that large sizes can't overflow int.
    const int64_t oldW = src.width(), oldH = src.height(), newW = dst.width(), newH = dst.height();
    std::vector<int> columns(size_t(dst.width()));
    // Nearest neighbour by integer division: 4 columns widened to 8 read 0,0,1,1,2,2,3,3, and 4
    // narrowed to 3 read 0,1,2.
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
    // The bounding box of the turned picture, rounded to the nearest pixel. At 90 degrees a 100×50
    // picture becomes 50×100; at 45 degrees both sides come to floor(0.5 + 70.71 + 35.36) = 106.
    const int newW = int(std::floor(0.5 + std::fabs(w * c) + std::fabs(h * s)));
    const int newH = int(std::floor(0.5 + std::fabs(w * s) + std::fabs(h * c)));
    if (newW <= 0 || newH <= 0) return false;
    QImage rotated(newW, newH, image_.format());
    // A QImage Qt can't allocate is null; in that case the picture is left as it was.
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
    // Same size returns true without copying pixels.
    if (newWidth == image_.width() && newHeight == image_.height()) return true;
    QImage resized(newWidth, newHeight, image_.format());
    if (resized.isNull()) return false;
    if (image_.format() == QImage::Format_Grayscale8)
        ResampleInto<uchar>(image_, resized);
    else
        ResampleInto<QRgb>(image_, resized);
    image_ = std::move(resized);
    return true;
}

} // namespace platform::image
