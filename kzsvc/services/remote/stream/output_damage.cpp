#include "kzsvc/services/remote/stream/output_damage.h"
#include "image/screen_capture.h"
#include "kzlib/kzlib.h"

#include <cerrno>

namespace kzsvc {

output_damage::output_damage() : watch_(kzOpenScreenWatch()) {
    if (watch_) return;
    const int error = errno;
    problem_ = glasspane::image::CaptureFailureText(error);
    // A compositor that cannot report damage stays so: it is polled, not
    // asked again.
    lost_ = error != ENOTSUP;
}

output_damage::~output_damage() { kzCloseScreenWatch(watch_); }

int output_damage::Descriptor() const noexcept { return watch_ ? kzScreenWatchDescriptor(watch_) : -1; }

bool output_damage::TakeChanges() {
    if (!Available()) return false;
    const int changed = kzScreenWatchDispatch(watch_);
    if (changed < 0) {
        problem_ = glasspane::image::CaptureFailureText(errno);
        lost_ = true;
    }
    return changed > 0;
}

std::string output_damage::Way() const {
    return Available() ? "the Wayland compositor's screen-copy damage" : problem_;
}

bool output_damage::Capture(glasspane::image::Picture& picture, glasspane::image::Workspace& workspace) {
    if (!Available()) {
        errno = EAGAIN;
        return false;
    }
    return glasspane::image::CaptureWatchedScreen(picture, workspace, *watch_);
}

} // namespace kzsvc
