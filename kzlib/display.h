// The capture library's side of the process's shared X connection (see
// x11/connection.h): what captures need of the display, kept per connection.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kzlib/image_grabber.h"
#include "x11/connection.h"

namespace kzlib {

// $DISPLAY as a failure reason shows it.
std::string displayName();

class Display final {
public:
    // The current connection, opened when needed (by the capture's deadline);
    // nullptr with errno and the failure reason set when no display can be
    // reached or it does not answer.
    static std::shared_ptr<Display> acquire();

    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    ~Display() = default;

    xcb_connection_t* connection() const { return connection_; }
    // The connection is in an unknown state: the next acquire() opens another.
    void abandon() noexcept { owner_->Abandon(); }
    // The screen that $DISPLAY names.
    const xcb_screen_t& defaultScreen() const { return *defaultScreen_; }
    // The screen whose root is `root`, nullptr if none.
    const xcb_screen_t* screenOfRoot(xcb_window_t root) const;
    // nullptr when the server has no such visual.
    const xcb_visualtype_t* visual(xcb_visualid_t id) const;
    // The first true-colour visual of a depth on a screen, nullptr if none.
    const xcb_visualtype_t* trueColourVisual(xcb_window_t root, uint8_t depth) const;
    // The pixmap format of a depth, nullptr when the server has none.
    const xcb_format_t* pixmapFormat(uint8_t depth) const;
    // A rootless XWayland's root window shows nothing of the screen (asked
    // once per connection); nullopt with the failure set when the server did
    // not answer.
    std::optional<bool> rootlessXWayland();
    bool imageLsbFirst() const;
    bool bitmapLsbFirst() const;

    // Errors of requests nobody checks (freeing what failed to be created) would
    // pile up in the connection; no events are asked for.
    void dropQueuedEvents();

    // Grabs share one buffer: hold the lock from the grab until its pixels are written.
    std::mutex& grabLock() { return grabLock_; }
    ImageGrabber& grabber() { return grabber_; }
    std::vector<uint8_t>& staging() { return staging_; }

private:
    explicit Display(std::shared_ptr<glasspane::x11::Connection> connection);

    std::shared_ptr<glasspane::x11::Connection> owner_;
    xcb_connection_t* connection_;
    const xcb_setup_t* setup_;
    const xcb_screen_t* defaultScreen_ = nullptr;
    std::vector<const xcb_visualtype_t*> visuals_;
    std::mutex grabLock_;
    ImageGrabber grabber_;
    std::vector<uint8_t> staging_;
    std::mutex xwaylandLock_;
    std::optional<bool> xwayland_;
};

} // namespace kzlib
