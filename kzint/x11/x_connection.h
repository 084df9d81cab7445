#pragma once
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace kzint::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// An XCB reply, freed once.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// A connection of our own to the display named by $DISPLAY.
class XConnection {
public:
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool Ok() const noexcept { return c_ && !xcb_connection_has_error(c_); }
    xcb_connection_t* Get() const noexcept { return c_; }
    xcb_screen_t* Screen() const noexcept { return screen_; }
    xcb_window_t Root() const noexcept { return screen_ ? screen_->root : xcb_window_t(XCB_WINDOW_NONE); }
    // Interns an atom; XCB_ATOM_NONE on failure.
    xcb_atom_t Atom(const char* name, bool onlyIfExists = false) const;

private:
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

} // namespace kzint::x11
