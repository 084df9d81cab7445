#pragma once
#include "kzhook/hook_settings.h"

#include <optional>
#include <string>

namespace kzint {

// The parts of the program loaded only when needed, modules beside it found
// through its library path.

// Loads the program's Qt part and runs the command line there; its exit code, or 1,
// said on standard error, when the module can't be loaded.
int RunToolkitPart(int argc, char** argv);

// Loads the capture module (kCaptureModule) and writes the desktop or one
// output to a PNG file there; the file's path, or nullopt (errno set) when it
// could not, or the module can't be loaded.
std::optional<std::string> CaptureInModule(const char* module, const char* entry, const kzhook::HookSettings& settings,
                                           const std::string& output);

// The name of the module and of its entry point, which takes main's arguments.
inline constexpr const char* kToolkitModule = "libkzint_gui.so";
inline constexpr const char* kToolkitEntry = "kzint_gui_main";

} // namespace kzint
