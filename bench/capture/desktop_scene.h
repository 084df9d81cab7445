// Fills the screen with something like a working desktop: a photographic
// wallpaper, overlapping windows with title bars, text and icons, a task bar.
// Everything lives as long as the scene's connection.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace capture_bench {

// A photo-like picture, 0xRRGGBB: smooth colour and a grain of -16..15 on
// every pixel, the same for any width and height from its top left.
std::vector<uint32_t> PhotoLike(int width, int height);

class DesktopScene {
public:
    DesktopScene(); // throws when there is no display
    DesktopScene(const DesktopScene&) = delete;
    DesktopScene& operator=(const DesktopScene&) = delete;
    ~DesktopScene();
    // A window showing PhotoLike pixels, over the scene.
    void photo(int16_t x, int16_t y, uint16_t width, uint16_t height);
    // A window showing the given 0xRRGGBB pixels, width x height of them.
    void picture(int16_t x, int16_t y, uint16_t width, uint16_t height, const std::vector<uint32_t>& pixels);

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
