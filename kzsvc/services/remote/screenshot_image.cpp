#include "kzsvc/services/remote/screenshot_image.h"
#include "kzsvc/services/remote/screenshot_budget.h"
#include "kzlib/kzlib.h"
#include "image/picture.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <cmath>

namespace kzsvc {

namespace {

// 0, or the system's reason.
int CaptureScreen(const std::string& path) {
    platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) return errno;
    errno = 0;
    if (SaveDIBFromHWNDToFileEx(0, file.get()) != 0) return 0;
    return errno != 0 ? errno : EIO;
}

// The screen's size from the captured file's header, so that the budget is
// asked before the picture is loaded.
bool BitmapSize(const std::string& path, int& width, int& height) {
    platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char header[26];
    if (!file || ::pread(file.get(), header, sizeof header, 0) != ssize_t(sizeof header)) return false;
    auto number = [&](int at) {
        return int32_t(uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
                       uint32_t(header[at + 3]) << 24);
    };
    width = number(18);
    height = number(22);
    if (height < 0) height = -height;
    return width > 0 && height > 0;
}

// Angles of any size turn the picture as often as they say; one that is not
// a number does not turn it.
float NormalisedAngle(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    return std::fmod(degrees, 360.0f);
}

} // namespace

screenshot_file WriteScreenshotFile(const std::string& path, const screenshot_request& request) {
    screenshot_file result;
    result.error = CaptureScreen(path);
    if (result.error != 0) return result;
    int screenWidth = 0, screenHeight = 0;
    if (!BitmapSize(path, screenWidth, screenHeight)) {
        result.error = EIO;
        return result;
    }
    const screenshot_budget::share share = ScreenshotBudget().Acquire(ScreenshotCost(request, screenWidth, screenHeight));
    if (!share) {
        result.error = EBUSY;
        return result;
    }
    result.captured = true;
    result.format = glasspane::image::kBmp;
    glasspane::image::Picture picture;
    picture.Load(path, glasspane::image::kBmp);
    if (request.invert != 0) picture.Negative();
    if (request.gray != 0) picture.GrayScale();
    picture.Rotate(NormalisedAngle(request.rotate));
    const double width = std::trunc(picture.Width() * request.zoom);
    const double height = std::trunc(picture.Height() * request.zoom);
    if (width >= 1 && height >= 1 && width <= kMaxAnswerSide && height <= kMaxAnswerSide &&
        width * height <= kMaxAnswerPixels)
        picture.Resample(int(width), int(height), 1);
    if (picture.Save(path, request.format)) result.format = request.format;
    picture.Destroy();
    return result;
}

} // namespace kzsvc
