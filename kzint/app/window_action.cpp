/*
 * Carries out a capture action through the capture component; for the active window it first asks
 * sway for the focused one.
 */
#include "kzint/app/window_action.h"
#include "kzhook/kzhook.h"
#include "kzint/app/sway_focus.h"
#include "kzint/handover/action_channel.h"
#include "platform/process.h"

#include <cstdlib>

namespace kzint {

namespace {

int CaptureActiveWindow(int destination) {
    // If no sway answers within the hand-over timeout, or nothing has the focus, the capture
    // component picks the active window itself.
    if (auto focus = FocusedSwayWindow(HandOverTimeoutMs())) {
        if (focus->x11Window) return kzSnapshotTo(focus->x11Window, destination);
        return kzSnapshotOutputTo(focus->output.c_str(), focus->x, focus->y, focus->width, focus->height, destination,
                                  "Window");
    }
    return kzSnapshotActiveTo(destination);
}

} // namespace

bool MayWaitForUser(const CaptureAction& action) {
    const char* sway = std::getenv("SWAYSOCK");
    // A SWAYSOCK that is set but empty counts as unset.
    return action.target == CaptureAction::Target::Window && platform::WaylandDisplay() && !(sway && *sway);
}

int RunCaptureAction(const CaptureAction& action) {
    const int destination = int(action.to);
    switch (action.target) {
    case CaptureAction::Target::Screen: return kzSnapshotTo(0, destination);
    case CaptureAction::Target::Output:
        return kzSnapshotOutputTo(action.output.c_str(), 0, 0, 0, 0, destination, "Screen");
    case CaptureAction::Target::Window: return CaptureActiveWindow(destination);
    // The finder is not run here, so this returns 0.
    case CaptureAction::Target::Finder: break;
    }
    return 0;
}

} // namespace kzint
