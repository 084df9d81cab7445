#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Facts about the running process and its user.
namespace platform {

std::string ProgramPath();                         // /proc/self/exe
// Path of the shared object holding `symbol` (dladdr); empty when unknown.
std::string ModulePathOf(const void* symbol);
std::string TempFolder();                          // $TMPDIR or /tmp, ending in '/'
std::optional<std::string> ComputerName();         // gethostname, at most 15 characters
std::optional<std::string> UserName();             // getpwuid(geteuid())
std::optional<std::string> DocumentsFolder();      // XDG documents folder, ending in '/'
std::optional<std::string> DataFolder();           // $XDG_DATA_HOME or ~/.local/share, ending in '/'
// The X display this process talks to: $DISPLAY without the screen suffix,
// the "unix" host or leading zeros of the number (":0" for "unix:0.0").
std::optional<std::string> DisplayName();
// Kernel audit session id; nullopt when there is none (4294967295).
std::optional<uint32_t> AuditSessionId();
std::string NewUuidText();                         // lower-case 36-character form
uint32_t CurrentThreadId();                        // kernel thread id

} // namespace platform
