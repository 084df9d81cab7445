/*
 * Compares a picture with grim's reference pixel by pixel. The picture is first converted to
 * RGB32, its size must match the reference, and the first differing pixel is reported with its
 * coordinates. A file overload loads the image and runs the same check.
 */
#pragma once
// Pixel equality of a picture of ours with grim's of the same place.
#include "platform/testing/sway_session.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <filesystem>

namespace kzint::test {

inline ::testing::AssertionResult SameAs(const QImage& picture, const platform::testing::RgbPicture& reference) {
    // Converting first lets any source format, such as ARGB from a PNG, be read the same way
    // through pixel().
    const QImage ours = picture.convertToFormat(QImage::Format_RGB32);
    if (ours.width() != reference.width || ours.height() != reference.height)
        return ::testing::AssertionFailure() << "size " << ours.width() << "x" << ours.height() << ", grim's "
                                             << reference.width << "x" << reference.height;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb p = ours.pixel(x, y);
            const uint8_t* r = reference.Pixel(x, y);
            // Only red, green and blue are compared, so alpha never matters; the reference holds
            // three bytes per pixel in R, G, B order.
            if (qRed(p) != r[0] || qGreen(p) != r[1] || qBlue(p) != r[2])
                return ::testing::AssertionFailure() << "first different pixel at " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameAs(const std::filesystem::path& file,
                                         const platform::testing::RgbPicture& reference) {
    // A file that fails to load gives a null 0x0 image, so it fails on size unless the reference
    // is empty too.
    return SameAs(QImage(QString::fromStdString(file.string())), reference);
}

} // namespace kzint::test
