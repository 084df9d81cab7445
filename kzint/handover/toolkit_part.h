#pragma once

namespace kzint {

// Loads the program's Qt part (a module beside the program, found through
// its library path) and runs the command line there; its exit code, or 1,
// said on standard error, when the module can't be loaded.
int RunToolkitPart(int argc, char** argv);

// The name of the module and of its entry point, which takes main's arguments.
inline constexpr const char* kToolkitModule = "libkzint_gui.so";
inline constexpr const char* kToolkitEntry = "kzint_gui_main";

} // namespace kzint
