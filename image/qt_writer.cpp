#include "image/pixel_rows.h"
#include "image/writers.h"

#include <QBuffer>
#include <QImageWriter>

namespace glasspane::image {

namespace {

// Qt takes 32-bit RGB to be opaque only when its alpha byte says so; a
// captured screen's alpha byte means nothing, so Qt gets 24-bit colour.
QImage ForQt(const QImage& image) { return IsGrey(image) ? image : image.convertToFormat(QImage::Format_RGB888); }

bool Encode(const QImage& image, const char* qtFormat, ByteBuffer& out) {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, qtFormat);
    if (!writer.write(image)) return false;
    out.Append(encoded.constData(), size_t(encoded.size()));
    return true;
}

} // namespace

bool WriteWithQt(const QImage& image, const char* qtFormat, ByteBuffer& out) {
    return !image.isNull() && Encode(ForQt(image), qtFormat, out);
}

bool WriteIco(const QImage& image, ByteBuffer& out) {
    if (image.isNull()) return false;
    constexpr int kLargestSide = 256;
    QImage icon = ForQt(image);
    if (icon.width() > kLargestSide || icon.height() > kLargestSide)
        icon = icon.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return Encode(icon, "ico", out);
}

} // namespace glasspane::image
