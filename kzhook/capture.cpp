#include "kzhook/capture.h"
#include "kzlib/kzlib.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace kzhook {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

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

xcb_window_t TopLevelOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    while (window != XCB_WINDOW_NONE && window != root) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) return XCB_WINDOW_NONE;
        if (tree->parent == root) return window;
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

xcb_window_t NetActiveWindow(xcb_connection_t* c, xcb_window_t root) {
    static constexpr char kName[] = "_NET_ACTIVE_WINDOW";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kName - 1, kName), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return XCB_WINDOW_NONE;
    Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4) return XCB_WINDOW_NONE;
    xcb_window_t window;
    std::memcpy(&window, xcb_get_property_value(property.get()), sizeof window);
    return window;
}

} // namespace

glasspane::image::Picture CaptureWindow(uint32_t window) {
    glasspane::image::Picture picture;
    TempFile file;
    if (file.Fd() < 0 || !SaveDIBFromHWNDToFileEx(window, file.Fd())) return picture;
    picture.Load(file.Path(), glasspane::image::kBmp);
    return picture;
}

uint32_t ActiveTopLevelWindow() {
    Connection c(xcb_connect(nullptr, nullptr));
    if (!c || xcb_connection_has_error(c.get())) return 0;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    xcb_window_t active = NetActiveWindow(c.get(), root);
    if (active == XCB_WINDOW_NONE) {
        Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
        // PointerRoot (1) and None (0) name no window.
        if (focus && focus->focus > 1) active = focus->focus;
    }
    return TopLevelOf(c.get(), root, active);
}

} // namespace kzhook
