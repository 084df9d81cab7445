#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kzint {

// A capture a user binds to a key in the compositor or window manager, for
// desktops where the program can't have the Print keys itself.
struct CaptureAction {
    enum class Target { Screen, Output, Window, Finder };
    // The capture component's destinations, numbered as kzhook.h numbers them.
    enum class To { Default = 0, File = 1, Printer = 2, Clipboard = 3 };

    Target target = Target::Screen;
    std::string output; // Target::Output: the output's name (e.g. "HDMI-A-1")
    To to = To::Default;
    bool operator==(const CaptureAction&) const = default;
};

// Output names are short; a bound keeps a message to the running instance small.
inline constexpr size_t kMaxOutputNameBytes = 64;

// The words after the action switch: "screen", "output NAME", "window" or
// "finder", then optionally "file", "clipboard" or "printer" (case ignored).
// nullopt when they name no action.
std::optional<CaptureAction> ParseCaptureAction(const std::vector<std::string>& words);

// The word that names a destination on the command line; empty for Default.
std::string_view DestinationWord(CaptureAction::To to);

// The command line that asks for the action, as the README writes it.
std::string CaptureActionUsage();

} // namespace kzint
