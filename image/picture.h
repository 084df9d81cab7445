#pragma once
#include "image/format.h"

#include <QImage>

#include <cstdint>
#include <string>

namespace glasspane::image {

class Workspace;

// A picture that is loaded from a BMP (a file, or a capture in memory),
// transformed, and encoded in a numbered format. Pixels are kept as 32-bit
// RGB, or 8-bit grey after GrayScale(); the alpha byte of 32-bit pixels means
// nothing (a capture leaves it 0).
class Picture {
public:
    Picture() = default;

    bool Load(const std::string& path, int format);
    // Takes a BMP file's bytes. A 32-bit uncompressed picture stored top row
    // first (as kzlib captures into memory), its pixels 4-byte aligned, is
    // used where it is, without a copy: the bytes must then outlive the
    // picture, and the transforms change them. Any other BMP is decoded into
    // memory of the picture's own.
    bool AdoptBmp(uint8_t* bytes, size_t size);
    // Encodes into a temporary file beside the target and renames it over
    // the target, so a failed save leaves the file as it was.
    bool Save(const std::string& path, int format) const;
    // Encodes into workspace.output; see Encode.
    bool Encode(int format, Workspace& workspace) const;
    void Destroy() { image_ = QImage(); }

    bool IsValid() const { return !image_.isNull(); }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }

    // Every colour channel becomes 255 minus itself.
    void Negative();
    // Luminance (299 R + 587 G + 114 B) / 1000 as an 8-bit grey picture.
    void GrayScale();
    // Turns counter-clockwise by angle degrees into the bounding box of the
    // result (floor(0.5 + extent) each way); nearest neighbour; uncovered
    // areas black.
    bool Rotate(float angleDegrees);
    // Mode 1 (and every other mode here): nearest neighbour, source
    // x = floor(x * old width / new width).
    bool Resample(int newWidth, int newHeight, int mode = 1);

    const QImage& Image() const { return image_; }
    void SetImage(QImage image);

    // The transforms make their pictures in the workspace's buffers, which
    // then must outlive this picture; without one, in memory of their own.
    void TransformIn(Workspace* workspace) { workspace_ = workspace; }

private:
    QImage NewImage(int width, int height, QImage::Format format);

    QImage image_;
    Workspace* workspace_ = nullptr;
};

} // namespace glasspane::image
