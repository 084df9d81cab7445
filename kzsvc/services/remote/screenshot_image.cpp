#include "kzsvc/services/remote/screenshot_image.h"
#include "cmlib/thread/text.h"
#include "image/format.h"
#include "image/picture.h"
#include "image/screen_capture.h"
#include "kzsvc/services/remote/screenshot_budget.h"

#include <bitset>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>

namespace kzsvc {

namespace image = glasspane::image;

namespace {

// Angles of any size turn the picture as often as they say; one that is not
// a number does not turn it.
float NormalisedAngle(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    return std::fmod(degrees, 360.0f);
}

} // namespace

void TransformAsRequested(const screenshot_request& request, image::Picture& picture) {
    if (request.invert != 0) picture.Negative();
    if (request.gray != 0) picture.GrayScale();
    picture.Rotate(NormalisedAngle(request.rotate));
    const double width = std::trunc(picture.Width() * request.zoom);
    const double height = std::trunc(picture.Height() * request.zoom);
    if (width >= 1 && height >= 1 && width <= kMaxAnswerSide && height <= kMaxAnswerSide &&
        width * height <= kMaxAnswerPixels)
        picture.Resample(int(width), int(height), 1);
}

screenshot_answer MakeScreenshot(const screenshot_request& request, image::Workspace& workspace) {
    screenshot_answer answer;
    image::Picture picture;
    picture.TransformIn(&workspace);
    if (!image::CaptureScreen(picture, workspace, request.output)) {
        answer.error = errno;
        answer.failure = image::CaptureFailureText(answer.error);
        return answer;
    }
    const screenshot_budget::share share =
        ScreenshotBudget().Acquire(ScreenshotCost(request, picture.Width(), picture.Height()));
    if (!share) {
        answer.error = EBUSY;
        return answer;
    }
    if (!image::CanSave(request.format)) {
        // A format that is never written: the capture is answered as the BMP
        // it was taken as, untransformed.
        answer.fallbackReason = image::NotWrittenReason(request.format, picture.Width(), picture.Height());
        answer.format = image::kBmp;
        answer.captured = picture.Encode(image::kBmp, workspace);
        if (!answer.captured) answer.error = ENOMEM;
        return answer;
    }
    TransformAsRequested(request, picture);
    answer.format = request.format;
    if (!picture.Encode(request.format, workspace)) {
        answer.fallbackReason = image::NotWrittenReason(request.format, picture.Width(), picture.Height());
        answer.format = image::kBmp;
        if (!picture.Encode(image::kBmp, workspace)) {
            answer.error = ENOMEM;
            return answer;
        }
    }
    answer.captured = true;
    return answer;
}

screenshot_answer AnswerScreenshot(const screenshot_request& request, image::ByteBuffer& bytes) {
    auto workspace = ScreenshotWorkspaces().Take();
    if (!workspace) {
        screenshot_answer none;
        none.error = EAGAIN;
        return none;
    }
    screenshot_answer answer = MakeScreenshot(request, *workspace);
    bytes.Swap(workspace->output);
    return answer;
}

std::string NoScreenshotReason(int error) {
    if (error == EBUSY) return "the screenshot memory budget stayed in use";
    if (error == EAGAIN) return "every screenshot workspace stayed in use";
    return cmlib::SystemErrorText(error);
}

image::WorkspacePool& ScreenshotWorkspaces() {
    // Configured from the settings when the service starts.
    static image::WorkspacePool pool(std::max(1u, std::thread::hardware_concurrency()), kKeptBufferBytes, 30000);
    return pool;
}

void WarmUpScreenshots() {
    auto workspace = ScreenshotWorkspaces().Take();
    if (workspace) MakeScreenshot(screenshot_request{}, *workspace);
}

bool FirstFallbackFrom(int format) {
    static std::mutex lock;
    static std::bitset<image::kPsd + 1> reported;
    static std::set<int> unknown;
    std::lock_guard guard(lock);
    if (format >= 1 && format <= image::kPsd) {
        if (reported.test(size_t(format))) return false;
        reported.set(size_t(format));
        return true;
    }
    return unknown.size() < kUnknownFormatsReported && unknown.insert(format).second;
}

} // namespace kzsvc
