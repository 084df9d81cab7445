#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kzint {

// The focused window of a sway session, asked over sway's IPC socket
// ($SWAYSOCK): an X11 window (through XWayland) by its id, a native one by
// where it lies on its output, in that output's pixels.
struct SwayFocus {
    uint32_t x11Window = 0;                  // nonzero: an XWayland window
    std::string output;                      // a native window: its output's name ...
    int x = 0, y = 0, width = 0, height = 0; // ... and its place there (scaled; may reach past the output)
};

// nullopt when no sway answers within timeoutMs, or when no window has the
// focus (an empty workspace).
std::optional<SwayFocus> FocusedSwayWindow(int timeoutMs);

// The same, read from a GET_TREE reply (sway's JSON layout tree).
std::optional<SwayFocus> FocusedWindowInTree(std::string_view treeJson);

} // namespace kzint
