#pragma once
#include "kzhook/hook_settings.h"
#include "kzint/handover/capture_action.h"

#include <optional>
#include <string>

namespace kzint {

// Whether the action can be done without the GUI libraries when no tray
// instance runs: the whole desktop or one output into a PNG file (the
// capture component's default format). Everything else needs the toolkit
// (other formats, the printer, the clipboard, a window, the finder).
bool CanCaptureWithoutToolkit(const CaptureAction& action, const kzhook::HookSettings& settings);

// Captures the desktop (or the output of that name) through the source the
// CaptureSource setting chooses into a dated "Screen-..." PNG file of the
// settings' folder, named as the capture component names its files; the
// path, or nullopt with errno set (no half-written file is left).
std::optional<std::string> CaptureScreenToPngFile(const kzhook::HookSettings& settings, const std::string& output = {});

} // namespace kzint
