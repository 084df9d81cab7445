// Puts known colours on the test display through a connection of its own.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kzlib/tests/bmp_file.h"

namespace kzlib_test {

class XScene {
public:
    XScene(); // connects to $DISPLAY; throws when it cannot
    XScene(const XScene&) = delete;
    XScene& operator=(const XScene&) = delete;
    ~XScene();

    xcb_connection_t* connection() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    uint8_t depth() const { return screen_->root_depth; }

    // A pixel value for the colour, allocated in the default colormap.
    uint32_t pixel(Rgb colour);
    // A mapped window painted with its background colour.
    xcb_window_t window(xcb_window_t parent, int16_t x, int16_t y, uint16_t width, uint16_t height, Rgb colour);
    void fill(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height, uint32_t pixel);
    xcb_pixmap_t pixmap(uint8_t depth, uint16_t width, uint16_t height);
    void destroy(xcb_window_t window);
    // Returns once the server has carried out everything sent so far.
    void sync();

private:
    xcb_connection_t* connection_;
    const xcb_screen_t* screen_ = nullptr;
};

// An Xvfb of our own, for servers the test harness does not offer.
class PrivateXvfb {
public:
    PrivateXvfb(const std::string& screen, std::initializer_list<std::string> extraArguments);
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;
    ~PrivateXvfb();
    const std::string& display() const { return display_; }
    // Ends the server now and waits until it is gone.
    void stop();
    // Ends the server and starts a new one on the same display number.
    void restart();
    // Stops and continues the server's process: a server that accepts
    // connections and requests but never answers.
    void pause();
    void resume();

private:
    // Starts Xvfb on the display; false when it did not come up there.
    bool spawn(const std::string& display);

    int pid_ = -1;
    std::string display_;
    std::string screen_;
    std::vector<std::string> extraArguments_;
};

// Points $DISPLAY elsewhere for one scope.
class DisplayOverride {
public:
    explicit DisplayOverride(const char* display); // nullptr: no display at all
    DisplayOverride(const DisplayOverride&) = delete;
    DisplayOverride& operator=(const DisplayOverride&) = delete;
    ~DisplayOverride();

private:
    bool had_;
    std::string previous_;
};

} // namespace kzlib_test
