#include "kzsvc/services/remote/stream/screen_damage.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace kzsvc {

namespace {

template <class T>
struct reply_free {
    void operator()(T* reply) const noexcept { std::free(reply); }
};
template <class T>
using reply_ptr = std::unique_ptr<T, reply_free<T>>;

} // namespace

void screen_damage::connection_close::operator()(xcb_connection_t* c) const noexcept { xcb_disconnect(c); }

screen_damage::screen_damage() {
    connection_.reset(xcb_connect(nullptr, nullptr));
    xcb_connection_t* c = connection_.get();
    if (xcb_connection_has_error(c)) return;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_damage_id);
    if (!extension || !extension->present) return;
    // DAMAGE works on XFIXES regions: both versions must be agreed first.
    reply_ptr<xcb_xfixes_query_version_reply_t> fixes(xcb_xfixes_query_version_reply(
        c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    reply_ptr<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
        c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
    if (!fixes || !version) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return;
    const uint32_t damage = xcb_generate_id(c);
    // One notice each time the damaged area stops being empty: a moving
    // screen sends one event a frame, not one per drawing request.
    xcb_void_cookie_t created = xcb_damage_create_checked(c, damage, screen->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    reply_ptr<xcb_generic_error_t> error(xcb_request_check(c, created));
    if (error) return;
    damage_ = damage;
    notifyEvent_ = extension->first_event + XCB_DAMAGE_NOTIFY;
    changed_ = true; // nothing is known about the screen yet
}

screen_damage::~screen_damage() {
    if (damage_ != 0 && !Broken()) {
        xcb_damage_destroy(connection_.get(), damage_);
        xcb_flush(connection_.get());
    }
}

bool screen_damage::Broken() const noexcept { return xcb_connection_has_error(connection_.get()) != 0; }

int screen_damage::Descriptor() const noexcept { return xcb_get_file_descriptor(connection_.get()); }

bool screen_damage::TakeChanges() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
        if ((event->response_type & 0x7f) == notifyEvent_) changed_ = true;
        std::free(event);
    }
    return changed_;
}

void screen_damage::Rearm() {
    changed_ = false;
    xcb_damage_subtract(connection_.get(), damage_, XCB_NONE, XCB_NONE);
    xcb_flush(connection_.get());
}

} // namespace kzsvc
