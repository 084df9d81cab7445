#pragma once
#include "kzint/handover/capture_action.h"

#include <optional>

namespace kzint {

// A capture action as far as it can go without the GUI libraries: handed to
// the running tray instance, or (none running) the screen written to a PNG
// file here. The exit code when that settles it; nullopt when the action
// needs the toolkit's part of the program (it then does it directly).
std::optional<int> RunCaptureWithoutToolkit(const std::optional<CaptureAction>& action);

} // namespace kzint
