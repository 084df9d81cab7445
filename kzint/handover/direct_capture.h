#pragma once
#include "kzhook/hook_settings.h"

#include <optional>
#include <string>

namespace kzint {

// Captures the desktop (or the output of that name) through the source the
// CaptureSource setting chooses into a dated "Screen-..." PNG file of the
// settings' folder, named as the capture component names its files; the
// path, or nullopt with errno set (no half-written file is left).
std::optional<std::string> CaptureScreenToPngFile(const kzhook::HookSettings& settings, const std::string& output = {});

// The module the program loads for this when no tray instance runs (found
// through its library path beside the program), so that the command that
// hands an action over loads neither the capture library nor what it links.
inline constexpr const char* kCaptureModule = "libkzint_capture.so";
// Its entry: int (const kzhook::HookSettings* settings, const char* output,
// char* path, size_t pathSize); 1 with the file's path, 0 with errno set. The
// settings are those the program read to choose this path.
inline constexpr const char* kCaptureEntry = "kzint_capture_screen_to_png";

} // namespace kzint
