/*
 * Gives the integration program's X waits a deadline taken from the capture timeout setting, a
 * message for when that deadline passes, and a round trip that confirms the server has handled
 * every earlier request.
 */
#include "kzint/x11/reply_deadline.h"
#include "image/capture_source_setting.h"

#include <cstdlib>

namespace kzint::x11 {

namespace {

std::chrono::milliseconds ReplyTimeout() {
    static const std::chrono::milliseconds timeout = glasspane::image::CaptureTimeoutSetting();
    return timeout;
}

} // namespace

glasspane::x11::Deadline ReplyDeadline() { return std::chrono::steady_clock::now() + ReplyTimeout(); }

std::string NotAnsweringText() {
    // The capture library's words for the same failure.
    const char* display = std::getenv("DISPLAY");
    return std::string("the X display at ") + (display ? display : "") + " did not answer within " +
           std::to_string(ReplyTimeout().count()) + " ms (CaptureTimeout)";
}

// GetInputFocus has a reply, and the server answers in request order, so its arrival means every
// earlier request was handled.
bool AwaitAll(const XConnection& x) {
    return x.Usable() && AwaitReply<xcb_get_input_focus_reply_t>(x, xcb_get_input_focus(x.Get())) != nullptr;
}

} // namespace kzint::x11
