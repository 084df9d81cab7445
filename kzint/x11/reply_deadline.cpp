#include "kzint/x11/reply_deadline.h"
#include "image/capture_source_setting.h"

namespace kzint::x11 {

glasspane::x11::Deadline ReplyDeadline() {
    static const std::chrono::milliseconds timeout = glasspane::image::CaptureTimeoutSetting();
    return std::chrono::steady_clock::now() + timeout;
}

} // namespace kzint::x11
