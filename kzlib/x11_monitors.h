// The monitors an X server reports through RandR, by name and place.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kzlib/display.h"

namespace kzlib {

struct X11Monitor {
    std::string name;
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

// Fills `monitors` (none when the server lacks RandR 1.5); false with the
// capture's failure set when the server did not answer by the deadline.
bool x11Monitors(Display& display, xcb_window_t root, std::vector<X11Monitor>& monitors);

// XWayland names its monitors XWAYLAND0, XWAYLAND1, …; run rootless, as every
// Wayland desktop runs it, its root window holds none of what is on screen.
bool isXWayland(const std::vector<X11Monitor>& monitors);

} // namespace kzlib
