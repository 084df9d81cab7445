#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Facts about the running process and its user.
namespace platform {

std::string ProgramPath(); // /proc/self/exe
// Path of the shared object holding `symbol` (dladdr); empty when unknown.
std::string ModulePathOf(const void* symbol);
std::string TempFolder();                  // $TMPDIR or /tmp, ending in '/'
std::optional<std::string> ComputerName(); // gethostname, at most 15 characters
std::optional<std::string> UserName();     // getpwuid(geteuid())
std::optional<std::string> HomeFolder();   // $HOME, else the user's home from the password file
// The user's folders, each ending in '/'. XDG base folders take their
// variable when it holds an absolute path (relative ones are invalid).
std::optional<std::string> DocumentsFolder(); // XDG documents folder; ~/Documents only when it exists
std::optional<std::string> PicturesFolder();  // XDG pictures folder, else ~/Pictures
std::optional<std::string> DataFolder();      // $XDG_DATA_HOME or ~/.local/share
std::optional<std::string> ConfigFolder();    // $XDG_CONFIG_HOME or ~/.config
std::optional<std::string> StateFolder();     // $XDG_STATE_HOME or ~/.local/state
// The X display this process talks to: $DISPLAY without the screen suffix,
// the "unix" host or leading zeros of the number (":0" for "unix:0.0").
std::optional<std::string> DisplayName();
// The Wayland display of this session ($WAYLAND_DISPLAY); nullopt outside one.
std::optional<std::string> WaylandDisplay();
// Kernel audit session id; nullopt when there is none (4294967295).
std::optional<uint32_t> AuditSessionId();
std::string NewUuidText();  // lower-case 36-character form
uint32_t CurrentThreadId(); // kernel thread id

} // namespace platform
