/*
 * Keeps one Display per shared X connection. acquire() asks for the shared connection under the
 * capture's deadline and builds a new Display whenever that connection differs from the cached
 * one's owner. The constructor records the setup, the default screen and every visual of every
 * screen, and sends the RandR extension query without waiting for it. The lookups walk the setup
 * the connection received, so their pointers live as long as this Display holds its owner. The
 * XWayland answer is asked once and then cached under its own lock.
 */
#include "kzlib/display.h"

#include <cerrno>
#include <cstdlib>
#include <xcb/randr.h>

#include "kzlib/capture_deadline.h"
#include "kzlib/capture_failure.h"
#include "kzlib/x11_monitors.h"
#include "kzlib/x11_wait.h"

namespace kzlib {

namespace {

// Guards `cached` only; it is taken after the connection is obtained, so opening a connection
// never holds it.
std::mutex cacheLock;
std::shared_ptr<Display> cached;

} // namespace

std::string displayName() {
    const char* name = std::getenv("DISPLAY");
    return name && *name ? name : "(DISPLAY is not set)";
}

std::shared_ptr<Display> Display::acquire() {
    std::shared_ptr<glasspane::x11::Connection> connection =
        glasspane::x11::Connection::Shared(CaptureDeadline::current());
    // errno is read right after Shared, before the lock and fail() can change it; ETIMEDOUT there
    // picks the not-answering reason over the unreachable one.
    const int error = errno;
    std::lock_guard lock(cacheLock);
    if (!connection) {
        // A failed acquire also drops the cached Display, so the cache no longer keeps the old
        // connection alive.
        cached.reset();
        if (error == ETIMEDOUT)
            fail(ETIMEDOUT, notAnsweringText());
        else
            fail(ENXIO, "no X display can be reached at " + displayName());
        return nullptr;
    }
    // Comparing owners notices a connection that was replaced after abandon(): the old Display,
    // with its grabber and buffers, leaves the cache and a fresh one is built on the new
    // connection.
    if (!cached || cached->owner_ != connection) cached.reset(new Display(std::move(connection)));
    return cached;
}

Display::Display(std::shared_ptr<glasspane::x11::Connection> connection)
    : owner_(std::move(connection)),
      connection_(owner_->Get()),
      setup_(xcb_get_setup(connection_)),
      defaultScreen_(owner_->Screen()),
      grabber_(*this) {
    // Only sends the query; its answer is taken when RandR is first used.
    xcb_prefetch_extension_data(connection_, &xcb_randr_id);
    // Flattens the visuals of all screens and depths into one list so visual() can find an id
    // without knowing its screen; the pointers point into setup_.
    for (auto screens = xcb_setup_roots_iterator(setup_); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                visuals_.push_back(visuals.data);
        }
    }
}

void Display::dropQueuedEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) std::free(event);
}

const xcb_screen_t* Display::screenOfRoot(xcb_window_t root) const {
    for (auto screens = xcb_setup_roots_iterator(setup_); screens.rem; xcb_screen_next(&screens))
        if (screens.data->root == root) return screens.data;
    return nullptr;
}

const xcb_visualtype_t* Display::visual(xcb_visualid_t id) const {
    for (const xcb_visualtype_t* visual : visuals_)
        if (visual->visual_id == id) return visual;
    return nullptr;
}

// Only depths equal to `depth` on the screen of `root` are searched, and the first TrueColor
// visual in the server's order wins.
const xcb_visualtype_t* Display::trueColourVisual(xcb_window_t root, uint8_t depth) const {
    const xcb_screen_t* screen = screenOfRoot(root);
    if (!screen) return nullptr;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        if (depths.data->depth != depth) continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return visuals.data;
    }
    return nullptr;
}

const xcb_format_t* Display::pixmapFormat(uint8_t depth) const {
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup_); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == depth) return formats.data;
    return nullptr;
}

std::optional<bool> Display::rootlessXWayland() {
    std::lock_guard lock(xwaylandLock_);
    // Only a known answer is cached; a failed query leaves xwayland_ empty, so the next call asks
    // the server again.
    if (xwayland_) return xwayland_;
    std::vector<X11Monitor> monitors;
    if (!x11Monitors(*this, defaultScreen_->root, monitors)) return std::nullopt;
    xwayland_ = isXWayland(monitors);
    return xwayland_;
}

// Byte order of the server's image data as the setup states it; bitmapLsbFirst gives the bit order
// within bitmap units the same way.
bool Display::imageLsbFirst() const { return setup_->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST; }

bool Display::bitmapLsbFirst() const { return setup_->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST; }

} // namespace kzlib
