#include "kzhook/capture.h"
#include "image/screen_capture.h"
#include "image/workspace.h"
#include "kzint/x11/client_window.h"
#include "kzint/x11/reply_deadline.h"
#include "kzint/x11/window_query.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace kzhook {

namespace {

// A 4K screen's capture is not kept between captures by a program that
// mostly waits.
constexpr size_t kKeptCaptureBytes = size_t(16) << 20;

using kzint::x11::XConnection;

xcb_window_t NetActiveWindow(const XConnection& x) {
    const xcb_atom_t active = x.Atom("_NET_ACTIVE_WINDOW", kzint::x11::ReplyDeadline(), true);
    if (active == XCB_ATOM_NONE) return XCB_WINDOW_NONE;
    const auto property = kzint::x11::AwaitReply<xcb_get_property_reply_t>(
        x, xcb_get_property(x.Get(), 0, x.Root(), active, XCB_ATOM_WINDOW, 0, 1));
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4)
        return XCB_WINDOW_NONE;
    xcb_window_t window;
    std::memcpy(&window, xcb_get_property_value(property.get()), sizeof window);
    return window;
}

} // namespace

std::shared_ptr<XConnection> SharedDisplay() { return XConnection::Shared(kzint::x11::ReplyDeadline()); }

glasspane::image::Picture CaptureWindow(uint32_t window, bool* noAnswer) {
    namespace image = glasspane::image;
    // Captures land in memory kept from one to the next, as the services'
    // do; the picture handed out gets pixels of its own.
    static std::mutex lock;
    static image::Workspace workspace;
    ApplyCaptureSettingsOnce();
    if (window != 0) {
        // A top-level window's picture shows its title bar.
        const auto x = SharedDisplay();
        if (x) window = kzint::x11::CaptureWindowOf(*x, window);
        // Without an answer the capture would only wait for it once more.
        if ((!x && errno == ETIMEDOUT) || (x && !x->Usable())) {
            if (noAnswer) *noAnswer = true;
            errno = ETIMEDOUT;
            return {};
        }
    }
    std::lock_guard guard(lock);
    image::Picture picture;
    if (!image::CaptureWindow(picture, workspace, window)) return picture;
    picture.SetImage(picture.Image().copy());
    workspace.ReleaseAbove(kKeptCaptureBytes);
    return picture;
}

glasspane::image::Picture CapturePickedWindow() {
    namespace image = glasspane::image;
    ApplyCaptureSettingsOnce();
    image::Workspace workspace;
    image::Picture picture;
    if (!image::CapturePickedWindow(picture, workspace)) return picture;
    // The picture's own pixels: the workspace goes before it does.
    picture.SetImage(picture.Image().copy());
    return picture;
}

void ApplyCaptureSettingsOnce() {
    static std::once_flag applied;
    std::call_once(applied, [] { glasspane::image::ApplyCaptureSourceSetting(); });
}

bool WindowExists(uint32_t window) {
    const auto x = SharedDisplay();
    return x && kzint::x11::IsWindow(*x, window);
}

std::optional<uint32_t> ActiveTopLevelWindow() {
    const auto x = SharedDisplay();
    if (!x) {
        if (errno == ETIMEDOUT) return std::nullopt;
        return 0;
    }
    xcb_window_t active = NetActiveWindow(*x);
    if (active == XCB_WINDOW_NONE) {
        const auto focus = kzint::x11::AwaitReply<xcb_get_input_focus_reply_t>(*x, xcb_get_input_focus(x->Get()));
        // PointerRoot (1) and None (0) name no window.
        if (focus && focus->focus > 1) active = focus->focus;
    }
    const xcb_window_t top = kzint::x11::TopLevelClientOf(*x, active);
    if (!x->Usable()) {
        errno = ETIMEDOUT;
        return std::nullopt;
    }
    return top;
}

} // namespace kzhook
