#pragma once
#include "kzint/handover/capture_action.h"

namespace kzint {

// Captures what a capture action names to its destination through the
// capture component, here: the screen, one output, or the active window (in
// a sway session the focused window: an X11 one through XWayland, a native
// one cut from its output's picture). 1 when it arrived. Not the finder.
int RunCaptureAction(const CaptureAction& action);

// Whether the action may wait for a person: the active window of a Wayland
// session without sway's IPC is picked in the desktop portal's dialog.
bool MayWaitForUser(const CaptureAction& action);

} // namespace kzint
