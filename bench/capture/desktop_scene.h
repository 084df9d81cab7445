// Fills the screen with something like a working desktop: a photographic
// wallpaper, overlapping windows with title bars, text and icons, a task bar.
// Everything lives as long as the scene's connection.
#pragma once

#include <xcb/xcb.h>

namespace capture_bench {

class DesktopScene {
public:
    DesktopScene(); // throws when there is no display
    DesktopScene(const DesktopScene&) = delete;
    DesktopScene& operator=(const DesktopScene&) = delete;
    ~DesktopScene();

private:
    void wallpaper();
    void window(int16_t x, int16_t y, uint16_t width, uint16_t height, unsigned seed);
    void taskBar();
    void fill(xcb_drawable_t drawable, uint32_t colour, int16_t x, int16_t y, uint16_t width, uint16_t height);
    void text(xcb_drawable_t drawable, uint32_t colour, uint32_t background, int16_t x, int16_t y, const char* line);
    void sync();

    xcb_connection_t* connection_;
    const xcb_screen_t* screen_;
    xcb_window_t desktop_ = 0;
    xcb_gcontext_t gc_;
    xcb_font_t font_ = 0;
};

} // namespace capture_bench
