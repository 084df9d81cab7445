/*
 * Draws a fixed desktop-like scene on the X display through one xcb connection: the constructor
 * maps a screen-sized override-redirect window, paints a grainy wallpaper into it in bands, stacks
 * ten decorated windows over it and paints a task bar along its bottom. fill() and text() share
 * one graphics context and set its colours and font before each request. sync() waits for the
 * server, so windows are mapped before anything is drawn in them and the scene is complete when
 * the constructor returns. photo() and picture() add further windows later, and all of them go
 * when the destructor closes the connection.
 */
#include "bench/capture/desktop_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace capture_bench {

namespace {

// Packs three channels into 0xRRGGBB with each masked to its low 8 bits, so a value of 300 becomes
// 44 rather than spilling into the next channel.
uint32_t rgb(unsigned red, unsigned green, unsigned blue) {
    return (red & 255) << 16 | (green & 255) << 8 | (blue & 255);
}

// Sixteen words; window text and the task bar labels pick from them by index.
const char* const kWords[] = {"capture",   "window", "screen",  "report", "invoice", "draft",  "meeting", "budget",
                              "quarterly", "notes",  "release", "kernel", "pixel",   "colour", "server",  "archive"};

} // namespace

std::vector<uint32_t> PhotoLike(int width, int height) {
    std::vector<uint32_t> pixels(std::size_t(width) * std::size_t(height));
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Linear congruential step from a fixed seed of 12345, so every call yields the same
            // sequence; the top 5 bits give 0..31, which is shifted to -16..15.
            seed = seed * 1103515245u + 12345u;
            const int grain = int(seed >> 27) - 16;
            // Each channel is 128 plus 90 times a sine over x and a cosine over y with its own
            // phase, plus the grain, so values span 22..233 before the clamp to 0..255.
            const auto channel = [&](double phase) {
                return uint32_t(std::clamp(
                    int(128 + 90 * std::sin(x / 170.0 + phase) * std::cos(y / 130.0 - phase)) + grain, 0, 255));
            };
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                channel(0.0) << 16 | channel(1.7) << 8 | channel(3.1);
        }
    return pixels;
}

DesktopScene::DesktopScene() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("no X display");
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    // Pixels go out as 32-bit words declared depth 24, which matches only a depth-24 root, so any
    // other depth is refused before drawing.
    if (screen_->root_depth != 24) throw std::runtime_error("the benchmark wants a depth-24 screen");
    gc_ = xcb_generate_id(connection_);
    // One GC with default values, made against the root, serves every drawable this scene draws
    // on.
    xcb_create_gc(connection_, gc_, screen_->root, 0, nullptr);
    font_ = xcb_generate_id(connection_);
    const char* name = "fixed";
    // A checked request is waited on, so a missing core font shows up here rather than as a later
    // asynchronous error.
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_open_font_checked(connection_, font_, static_cast<uint16_t>(std::strlen(name)), name));
    if (error) {
        std::free(error);
        font_ = 0; // no core fonts: text becomes blocks of ink
    }
    // The wallpaper and task bar lie in a window of the screen's size rather
    // than on the root, which an X server inside a Wayland session never shows.
    desktop_ = xcb_generate_id(connection_);
    // The value 1 sets override-redirect, which keeps a window manager from reparenting or moving
    // the window.
    const uint32_t values[] = {1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, desktop_, screen_->root, 0, 0, screen_->width_in_pixels,
                      screen_->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, desktop_);
    // Waiting after the map means the window is viewable before the wallpaper is put into it.
    sync();
    wallpaper();
    unsigned seed = 1;
    // Each spot is x, y, width, height; windows are created in this order as children of the root,
    // so later ones stack above earlier ones, and each gets a seed of 1..10 for its colours and
    // title.
    const int16_t spots[][4] = {{60, 50, 700, 480},   {420, 160, 820, 560}, {1000, 80, 760, 620},  {200, 600, 640, 380},
                                {900, 520, 900, 460}, {1400, 40, 480, 360}, {1500, 420, 400, 520}, {30, 300, 360, 280},
                                {640, 300, 300, 200}, {1200, 700, 560, 300}};
    for (const auto& spot : spots)
        window(spot[0], spot[1], static_cast<uint16_t>(spot[2]), static_cast<uint16_t>(spot[3]), seed++);
    taskBar();
    sync();
}

DesktopScene::~DesktopScene() { xcb_disconnect(connection_); }

void DesktopScene::wallpaper() {
    const uint16_t width = screen_->width_in_pixels;
    const uint16_t height = screen_->height_in_pixels;
    // At 1920 pixels wide a band holds 1920 x 32 x 4 = 245,760 bytes.
    constexpr uint16_t kBand = 32; // rows per request, well inside the request size limit
    std::vector<uint32_t> band(std::size_t{width} * kBand);
    for (uint16_t top = 0; top < height; top += kBand) {
        // The last band may be short: for 1080 rows the bands start at 0, 32, ..., 1056, and the
        // last one has 24 rows.
        const uint16_t rows = static_cast<uint16_t>(std::min<int>(kBand, height - top));
        for (uint16_t r = 0; r < rows; ++r) {
            const double y = top + r;
            for (uint16_t x = 0; x < width; ++x) {
                // Soft hills and a sky, with a little grain as a photograph has.
                const double hill = 0.5 + 0.5 * std::sin(x / 180.0) * std::cos(y / 140.0);
                // A multiplicative hash of x mixed with y; keeping the top 4 bits gives a grain of
                // 0..15, which is added to all three channels.
                const unsigned grain = (x * 2654435761u ^ static_cast<unsigned>(y) * 40503u) >> 28;
                band[std::size_t{r} * width + x] = rgb(static_cast<unsigned>(40 + 80 * hill) + grain,
                                                       static_cast<unsigned>(90 + 120 * (y / height)) + grain,
                                                       static_cast<unsigned>(200 - 90 * hill) + grain);
            }
        }
        // One band at a time goes to the desktop window at row top, with a byte length of width x
        // rows x 4.
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, desktop_, gc_, width, rows, 0, static_cast<int16_t>(top),
                      0, 24, static_cast<uint32_t>(std::size_t{width} * rows * 4),
                      reinterpret_cast<const uint8_t*>(band.data()));
    }
}

void DesktopScene::window(int16_t x, int16_t y, uint16_t width, uint16_t height, unsigned seed) {
    const xcb_window_t id = xcb_generate_id(connection_);
    // Values follow the order of the mask bits: the background pixel first, then
    // override-redirect.
    const uint32_t values[] = {rgb(246, 246, 242), 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, screen_->root, x, y, width, height, 1,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(connection_, id);
    sync();
    // Larger seeds push channels past 255, and rgb() wraps them; seed 10 gives red 40 + 370 = 410,
    // masked to 154.
    const uint32_t accent = rgb(40 + seed * 37, 90 + seed * 23, 160 + seed * 11);
    fill(id, accent, 0, 0, width, 26);
    text(id, rgb(255, 255, 255), accent, 10, 18, (std::string("Document ") + std::to_string(seed) + ".txt").c_str());
    fill(id, rgb(230, 80, 70), static_cast<int16_t>(width - 22), 5, 16, 16);
    fill(id, rgb(225, 225, 220), 0, 26, width, 22); // menu bar
    text(id, rgb(20, 20, 20), rgb(225, 225, 220), 8, 41, "File  Edit  View  Insert  Format  Tools  Help");
    // A side bar of icons in many colours.
    for (int i = 0; i < (height - 60) / 28; ++i)
        fill(id, rgb(seed * 50 + i * 41, 200 - i * 17, i * 29 + seed * 7), 8, static_cast<int16_t>(56 + i * 28), 20,
             20);
    // Lines of text.
    unsigned word = seed;
    // Baselines are 15 px apart starting at 68, and a line is drawn only while its top offset
    // stays 10 px above the bottom.
    for (int line = 0; 60 + line * 15 < height - 10; ++line) {
        std::string text;
        // Words are added until the line holds about as many characters as fit at 6 px each, less
        // the margins, and then it is cut to 255; the running word index makes the windows' texts
        // start at different words.
        while (text.size() < static_cast<std::size_t>((width - 60) / 6 - 10)) {
            text += kWords[word++ % (sizeof kWords / sizeof *kWords)];
            text += ' ';
        }
        text.resize(std::min<std::size_t>(text.size(), 255));
        // this-> is required because the local string named text hides the member function.
        this->text(id, rgb(30, 30, 40 + line * 3), rgb(246, 246, 242), 40, static_cast<int16_t>(68 + line * 15),
                   text.c_str());
    }
}

void DesktopScene::photo(int16_t x, int16_t y, uint16_t width, uint16_t height) {
    picture(x, y, width, height, PhotoLike(width, height));
}

void DesktopScene::picture(int16_t x, int16_t y, uint16_t width, uint16_t height, const std::vector<uint32_t>& pixels) {
    const xcb_window_t id = xcb_generate_id(connection_);
    const uint32_t values[] = {1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, screen_->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, id);
    sync();
    // Each request carries about 60000 pixels; a 960-wide picture goes up in bands of 62 rows, and
    // the floor of 1 row covers widths over 60000.
    const uint16_t band = static_cast<uint16_t>(std::max(1, 60000 / width)); // rows per request
    for (uint16_t top = 0; top < height; top += band) {
        const uint16_t rows = static_cast<uint16_t>(std::min<int>(band, height - top));
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, gc_, width, rows, 0, static_cast<int16_t>(top), 0, 24,
                      static_cast<uint32_t>(std::size_t{width} * rows * 4),
                      reinterpret_cast<const uint8_t*>(&pixels[std::size_t{top} * width]));
    }
    sync();
}

void DesktopScene::taskBar() {
    const uint16_t width = screen_->width_in_pixels;
    // The bar is 36 px high at the bottom, from row 1044 on a screen 1080 high.
    const int16_t top = static_cast<int16_t>(screen_->height_in_pixels - 36);
    fill(desktop_, rgb(32, 34, 40), 0, top, width, 36);
    for (int i = 0; i < 12; ++i) {
        // Twelve buttons 150 px apart; the last starts at x = 60 + 11 x 150 = 1710.
        fill(desktop_, rgb(60 + i * 15, 70, 90 + i * 10), static_cast<int16_t>(60 + i * 150),
             static_cast<int16_t>(top + 4), 140, 28);
        text(desktop_, rgb(240, 240, 240), rgb(60 + i * 15, 70, 90 + i * 10), static_cast<int16_t>(68 + i * 150),
             static_cast<int16_t>(top + 23), kWords[i]);
    }
    text(desktop_, rgb(240, 240, 240), rgb(32, 34, 40), static_cast<int16_t>(width - 60),
         static_cast<int16_t>(top + 23), "08:15");
}

void DesktopScene::fill(xcb_drawable_t drawable, uint32_t colour, int16_t x, int16_t y, uint16_t width,
                        uint16_t height) {
    // The foreground is set on every call because text() may have changed it since.
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t rectangle{x, y, width, height};
    xcb_poly_fill_rectangle(connection_, drawable, gc_, 1, &rectangle);
}

void DesktopScene::text(xcb_drawable_t drawable, uint32_t colour, uint32_t background, int16_t x, int16_t y,
                        const char* line) {
    // Capped at 255 characters, the most one 8-bit image-text request holds.
    const auto length = static_cast<uint8_t>(std::min<std::size_t>(std::strlen(line), 255));
    // With no font, each non-space character becomes a 5 x 9 block on a 6 px pitch, standing on
    // the baseline y.
    if (!font_) {
        for (uint8_t i = 0; i < length; ++i)
            if (line[i] != ' ')
                fill(drawable, colour, static_cast<int16_t>(x + i * 6), static_cast<int16_t>(y - 8), 5, 9);
        return;
    }
    const uint32_t values[] = {colour, background, font_};
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, values);
    // Image text also fills each glyph's box with the background colour, which is why callers pass
    // the colour beneath the text.
    xcb_image_text_8(connection_, length, drawable, gc_, x, y, line);
}

void DesktopScene::sync() {
    // GetInputFocus has a reply, so once it arrives the server has processed every request sent
    // before it.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

} // namespace capture_bench
