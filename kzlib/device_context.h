// What a device context is here: a drawable on a display together with the
// depth, visual and colormap that give its pixels their colours.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

#include "kzlib/display.h"
#include "kzlib/kzlib.h"

struct kz_dc {
    std::shared_ptr<kzlib::Display> display;
    xcb_drawable_t drawable = 0;
    xcb_window_t root = 0;
    uint8_t depth = 0;
    xcb_visualid_t visual = 0;
    xcb_colormap_t colormap = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    // A window's obscured parts are not copied; a root or pixmap has none.
    bool fullyReadable = false;
};

namespace kzlib {

struct ReleaseDC {
    void operator()(kz_dc* dc) const noexcept { kzReleaseDC(dc); }
};
using DCHandle = std::unique_ptr<kz_dc, ReleaseDC>;

} // namespace kzlib
