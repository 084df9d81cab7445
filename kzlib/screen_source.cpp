// Choosing the screen source: an X11 session captures from its X server, a
// Wayland session through the compositor's screen-copy protocol where it is
// offered, else through the desktop portal. The caller may name one instead.
#include "kzlib/screen_source.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kzlib/capture_failure.h"
#include "kzlib/guard.h"
#include "kzlib/kzlib.h"

namespace kzlib {
namespace {

// Auto is not resolved when set; chosenSource decides again on every call.
enum class Choice { Auto, X11, Screencopy, Portal };

// choiceLock guards choice only; the two time-outs are atomics, read and written without it.
std::mutex choiceLock;
Choice choice = Choice::Auto;

// The default is 10 s. The upper bound of 600000 ms is 10 minutes.
constexpr unsigned kDefaultTimeoutMs = 10000;
constexpr unsigned kLongestTimeoutMs = 600000;
std::atomic<unsigned> timeoutMs{kDefaultTimeoutMs};
// The default for picking a window is 120000 ms, or 2 minutes. Set values must lie between 5 s and
// 3600000 ms, which is 1 hour.
constexpr unsigned kDefaultInteractiveTimeoutMs = 120000;
constexpr unsigned kShortestInteractiveTimeoutMs = 5000;
constexpr unsigned kLongestInteractiveTimeoutMs = 3600000;
std::atomic<unsigned> interactiveTimeoutMs{kDefaultInteractiveTimeoutMs};

// A Wayland session is recognised by WAYLAND_DISPLAY being set and non-empty.
bool waylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

} // namespace

std::chrono::milliseconds captureTimeout() { return std::chrono::milliseconds(timeoutMs.load()); }

std::chrono::milliseconds interactiveCaptureTimeout() { return std::chrono::milliseconds(interactiveTimeoutMs.load()); }

// Copies choice under the lock and releases it before choosing, so no source is obtained while the
// lock is held. For Auto, a session without a Wayland display gets X11; otherwise screen-copy is
// used if the compositor offers it, else the portal.
ScreenSource& chosenSource() {
    Choice wanted;
    {
        std::lock_guard lock(choiceLock);
        wanted = choice;
    }
    switch (wanted) {
    case Choice::X11: return x11Source();
    case Choice::Screencopy: return screencopySource();
    case Choice::Portal: return portalSource();
    case Choice::Auto: break;
    }
    if (!waylandSession()) return x11Source();
    return screencopyOffered() ? screencopySource() : portalSource();
}

} // namespace kzlib

extern "C" int kzSetCaptureSource(const char* name) {
    using kzlib::Choice;
    // A null or empty name counts as "auto". An unknown name returns 0 and leaves the current
    // choice as it was.
    const std::string wanted = name ? name : "";
    Choice next;
    if (wanted.empty() || wanted == "auto") {
        next = Choice::Auto;
    } else if (wanted == "x11") {
        next = Choice::X11;
    } else if (wanted == "screencopy") {
        next = Choice::Screencopy;
    } else if (wanted == "portal") {
        next = Choice::Portal;
    } else {
        kzlib::fail(EINVAL, "unknown capture source \"" + wanted + "\" (auto, x11, screencopy or portal)");
        return 0;
    }
    std::lock_guard lock(kzlib::choiceLock);
    kzlib::choice = next;
    return 1;
}

extern "C" const char* kzCaptureSourceName(void) {
    // Resolves the choice as a capture would at this moment, so under Auto the answer can change
    // with the session.
    return kzlib::guarded(static_cast<const char*>(nullptr), [] { return kzlib::chosenSource().name(); });
}

extern "C" int kzSetCaptureTimeout(unsigned milliseconds) {
    // 0 is refused as well as anything above 10 minutes.
    if (milliseconds == 0 || milliseconds > kzlib::kLongestTimeoutMs) {
        kzlib::fail(EINVAL, "a capture time-out is 1 ms to 10 minutes");
        return 0;
    }
    kzlib::timeoutMs = milliseconds;
    return 1;
}

extern "C" int kzSetInteractiveCaptureTimeout(unsigned milliseconds) {
    if (milliseconds < kzlib::kShortestInteractiveTimeoutMs || milliseconds > kzlib::kLongestInteractiveTimeoutMs) {
        kzlib::fail(EINVAL, "a time-out for picking a window is 5 s to 1 hour");
        return 0;
    }
    kzlib::interactiveTimeoutMs = milliseconds;
    return 1;
}
