#include "kzlib/display.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <xcb/randr.h>

#include "kzlib/x11_monitors.h"

namespace kzlib {

namespace {

std::mutex cacheLock;
std::shared_ptr<Display> cached;

std::string displayName() {
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

} // namespace

std::shared_ptr<Display> Display::acquire() {
    const std::string name = displayName();
    std::lock_guard lock(cacheLock);
    if (cached && cached->usable(name)) return cached;
    cached.reset();
    if (name.empty()) {
        errno = ENXIO;
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        errno = ENXIO;
        return nullptr;
    }
    std::shared_ptr<Display> display(new Display(connection, screenNumber, name));
    if (!display->defaultScreen_) {
        errno = ENXIO;
        return nullptr;
    }
    cached = display;
    return display;
}

Display::Display(xcb_connection_t* connection, int screenNumber, std::string name)
    : connection_(connection),
      setup_(xcb_get_setup(connection)),
      name_(std::move(name)),
      owner_(getpid()),
      grabber_(connection) {
    xcb_prefetch_extension_data(connection, &xcb_randr_id);
    int index = 0;
    for (auto screens = xcb_setup_roots_iterator(setup_); screens.rem; xcb_screen_next(&screens), ++index) {
        if (index == screenNumber) defaultScreen_ = screens.data;
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                visuals_.push_back(visuals.data);
        }
    }
}

Display::~Display() {
    if (getpid() == owner_) {
        xcb_disconnect(connection_);
    } else {
        // A forked child shares the socket with its parent; disconnecting would
        // shut it down for the parent too, so only our descriptor goes.
        close(xcb_get_file_descriptor(connection_));
    }
}

void Display::dropQueuedEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) std::free(event);
}

bool Display::usable(const std::string& name) const {
    return name == name_ && getpid() == owner_ && !xcb_connection_has_error(connection_);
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

bool Display::rootlessXWayland() {
    std::call_once(xwaylandAsked_, [this] { xwayland_ = isXWayland(x11Monitors(connection_, defaultScreen_->root)); });
    return xwayland_;
}

bool Display::imageLsbFirst() const { return setup_->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST; }

bool Display::bitmapLsbFirst() const { return setup_->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST; }

} // namespace kzlib
