#include "kzhook/capture.h"
#include "kzint/x11/client_window.h"
#include "kzint/x11/window_query.h"
#include "kzlib/kzlib.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kzhook {

namespace {

using kzint::x11::Reply;
using kzint::x11::XConnection;

// A private temporary file that is removed again when this goes.
class TempFile {
public:
    TempFile() : path_(platform::TempFolder() + "kzhook-" + platform::NewUuidText() + ".bmp") {
        fd_.reset(::open(path_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
    }
    ~TempFile() {
        if (fd_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int Fd() const { return fd_.get(); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    platform::UniqueFd fd_;
};

xcb_window_t NetActiveWindow(const XConnection& x) {
    const xcb_atom_t active = x.Atom("_NET_ACTIVE_WINDOW", true);
    if (active == XCB_ATOM_NONE) return XCB_WINDOW_NONE;
    Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        x.Get(), xcb_get_property(x.Get(), 0, x.Root(), active, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4)
        return XCB_WINDOW_NONE;
    xcb_window_t window;
    std::memcpy(&window, xcb_get_property_value(property.get()), sizeof window);
    return window;
}

} // namespace

glasspane::image::Picture CaptureWindow(uint32_t window) {
    glasspane::image::Picture picture;
    TempFile file;
    if (file.Fd() < 0) return picture;
    if (window != 0) {
        // A top-level window's picture shows its title bar.
        XConnection x;
        window = kzint::x11::CaptureWindowOf(x, window);
    }
    if (!SaveDIBFromHWNDToFileEx(window, file.Fd())) return picture;
    picture.Load(file.Path(), glasspane::image::kBmp);
    return picture;
}

bool WindowExists(uint32_t window) {
    XConnection x;
    return kzint::x11::IsWindow(x, window);
}

uint32_t ActiveTopLevelWindow() {
    XConnection x;
    if (!x.Ok()) return 0;
    xcb_window_t active = NetActiveWindow(x);
    if (active == XCB_WINDOW_NONE) {
        Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(x.Get(), xcb_get_input_focus(x.Get()), nullptr));
        // PointerRoot (1) and None (0) name no window.
        if (focus && focus->focus > 1) active = focus->focus;
    }
    return kzint::x11::TopLevelClientOf(x, active);
}

} // namespace kzhook
