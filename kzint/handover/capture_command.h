#pragma once
#include "kzint/handover/capture_action.h"

#include <optional>

namespace kzint {

// A capture action as far as it can go without the GUI libraries: handed to
// the running tray instance, or (none running) the screen written to a PNG
// file here. The exit code when that settles it; nullopt when the action
// needs the toolkit's part of the program (it then does it directly).
std::optional<int> RunCaptureWithoutToolkit(const std::optional<CaptureAction>& action);

// Set in the environment of a capture the tray instance hands to a process of
// its own: that process does the action rather than hand it back.
inline constexpr const char* kCaptureHereVariable = "GLASSPANE_CAPTURE_HERE";

} // namespace kzint
