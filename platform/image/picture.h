#pragma once
#include <QImage>

#include <string>

namespace platform::image {

// Format numbers as the programs' settings and requests use them.
enum Format : int {
    kBmp = 1, kGif = 2, kJpeg = 3, kPng = 4, kIco = 5, kTiff = 6, kTga = 7, kPcx = 8,
    kWbmp = 9, kWmf = 10, kJp2 = 11, kJpc = 12, kPgx = 13, kPnm = 14, kRas = 15,
    kJbig = 16, kMng = 17, kSka = 18, kRaw = 19, kPsd = 20,
};

// The media type of pictures in this format ("image/png"); for a number that
// names no format, "application/octet-stream".
const char* MediaType(int format);

// Whether pictures can be saved in / loaded from this format here.
bool CanSave(int format);
bool CanLoad(int format);

// A picture that is loaded from a file, transformed and saved in a numbered
// format. Pixels are kept as 32-bit RGB, or 8-bit grey after GrayScale().
class Picture {
public:
    Picture() = default;

    bool Load(const std::string& path, int format);
    // Writes to a temporary file beside the target and renames it over the
    // target, so a failed save leaves the file as it was.
    bool Save(const std::string& path, int format) const;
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

private:
    QImage image_;
};

} // namespace platform::image
