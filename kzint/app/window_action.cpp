#include "kzint/app/window_action.h"
#include "kzhook/kzhook.h"
#include "kzint/app/sway_focus.h"
#include "kzint/handover/action_channel.h"

#include <cstdlib>

namespace kzint {

namespace {

int CaptureActiveWindow(int destination) {
    if (auto focus = FocusedSwayWindow(HandOverTimeoutMs())) {
        if (focus->x11Window) return kzSnapshotTo(focus->x11Window, destination);
        return kzSnapshotOutputTo(focus->output.c_str(), focus->x, focus->y, focus->width, focus->height, destination,
                                  "Window");
    }
    return kzSnapshotActiveTo(destination);
}

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

} // namespace

bool MayWaitForUser(const CaptureAction& action) {
    return action.target == CaptureAction::Target::Window && Set("WAYLAND_DISPLAY") && !Set("SWAYSOCK");
}

int RunCaptureAction(const CaptureAction& action) {
    const int destination = int(action.to);
    switch (action.target) {
    case CaptureAction::Target::Screen: return kzSnapshotTo(0, destination);
    case CaptureAction::Target::Output:
        return kzSnapshotOutputTo(action.output.c_str(), 0, 0, 0, 0, destination, "Screen");
    case CaptureAction::Target::Window: return CaptureActiveWindow(destination);
    case CaptureAction::Target::Finder: break;
    }
    return 0;
}

} // namespace kzint
