#include "kzsvc/services/remote/stream/screen_damage.h"
#include "image/screen_capture.h"
#include "x11/await.h"
#include "x11/connection.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace kzsvc {

namespace x11 = glasspane::x11;

screen_damage::screen_damage(std::chrono::steady_clock::time_point deadline)
    : connection_(x11::Connection::Open(deadline)) {
    if (!connection_) return;
    xcb_connection_t* c = connection_->Get();
    xcb_prefetch_extension_data(c, &xcb_damage_id);
    // DAMAGE works on XFIXES regions: both versions must be agreed first.
    x11::Wait fixesWait, versionWait;
    const auto fixes = x11::AwaitTyped<xcb_xfixes_query_version_reply_t>(
        c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), deadline, fixesWait);
    const auto version = x11::AwaitTyped<xcb_damage_query_version_reply_t>(
        c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), deadline, versionWait);
    if (fixesWait != x11::Wait::Answered || versionWait != x11::Wait::Answered) {
        // A server that does not answer is as good as gone.
        connection_.reset();
        return;
    }
    // The extension's answer came before the version replies that followed it.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_damage_id);
    if (!extension || !extension->present || !fixes || !version) return;
    const uint32_t damage = xcb_generate_id(c);
    // One notice each time the damaged area stops being empty: a moving
    // screen sends one event a frame, not one per drawing request.
    xcb_void_cookie_t created =
        xcb_damage_create_checked(c, damage, connection_->Root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    if (x11::AwaitAll(c, deadline) != x11::Wait::Answered) {
        connection_.reset();
        return;
    }
    x11::Reply<xcb_generic_error_t> error(xcb_request_check(c, created));
    if (error) return;
    damage_ = damage;
    notifyEvent_ = extension->first_event + XCB_DAMAGE_NOTIFY;
    changed_ = true; // nothing is known about the screen yet
}

screen_damage::~screen_damage() {
    if (damage_ != 0 && !Lost()) {
        xcb_damage_destroy(connection_->Get(), damage_);
        xcb_flush(connection_->Get());
    }
}

bool screen_damage::Lost() const noexcept { return !connection_ || xcb_connection_has_error(connection_->Get()) != 0; }

int screen_damage::Descriptor() const noexcept {
    return connection_ ? xcb_get_file_descriptor(connection_->Get()) : -1;
}

bool screen_damage::TakeChanges() {
    if (Lost()) return false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->Get())) {
        if ((event->response_type & 0x7f) == notifyEvent_) changed_ = true;
        std::free(event);
    }
    return changed_;
}

void screen_damage::Rearm() {
    if (!Available()) return;
    changed_ = false;
    xcb_damage_subtract(connection_->Get(), damage_, XCB_NONE, XCB_NONE);
    xcb_flush(connection_->Get());
}

std::string screen_damage::Way() const {
    if (Available()) return "the X server's DAMAGE";
    return Lost() ? "no X display answers" : "the X server lacks DAMAGE";
}

bool screen_damage::Capture(glasspane::image::Picture& picture, glasspane::image::Workspace& workspace) {
    Rearm();
    return glasspane::image::CaptureScreen(picture, workspace);
}

} // namespace kzsvc
