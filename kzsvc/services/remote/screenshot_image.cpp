#include "kzsvc/services/remote/screenshot_image.h"
#include "kzlib/kzlib.h"
#include "platform/image/picture.h"
#include "platform/unique_fd.h"

#include <fcntl.h>

#include <cmath>

namespace kzsvc {

namespace {

bool CaptureScreen(const std::string& path) {
    platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) return false;
    return SaveDIBFromHWNDToFileEx(0, file.get()) != 0;
}

// Angles of any size turn the picture as often as they say; one that is not
// a number does not turn it.
float NormalisedAngle(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    return std::fmod(degrees, 360.0f);
}

} // namespace

bool WriteScreenshotFile(const std::string& path, const screenshot_request& request) {
    if (!CaptureScreen(path)) return false;
    platform::image::Picture picture;
    picture.Load(path, platform::image::kBmp);
    if (request.invert != 0) picture.Negative();
    if (request.gray != 0) picture.GrayScale();
    picture.Rotate(NormalisedAngle(request.rotate));
    const double width = std::trunc(picture.Width() * request.zoom);
    const double height = std::trunc(picture.Height() * request.zoom);
    if (width >= 1 && height >= 1 && width <= kMaxAnswerSide && height <= kMaxAnswerSide &&
        width * height <= kMaxAnswerPixels)
        picture.Resample(int(width), int(height), 1);
    picture.Save(path, request.format);
    picture.Destroy();
    return true;
}

} // namespace kzsvc
