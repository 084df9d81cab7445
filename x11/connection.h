// A connection to the X display, with its screen and a cache of atoms. Either
// one of the caller's own (events, grabs), or the process's shared one for
// queries and captures, reopened when $DISPLAY changes, the connection breaks
// or the process forks.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace glasspane::x11 {

class Connection final {
public:
    // A connection of its own to $DISPLAY; check Ok().
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The process's shared connection; nullptr with errno ENXIO when no
    // display can be reached.
    static std::shared_ptr<Connection> Shared();

    bool Ok() const noexcept { return c_ && screen_ && !xcb_connection_has_error(c_); }
    xcb_connection_t* Get() const noexcept { return c_; }
    // The screen $DISPLAY names, nullptr when not Ok().
    xcb_screen_t* Screen() const noexcept { return screen_; }
    xcb_window_t Root() const noexcept { return screen_ ? screen_->root : xcb_window_t(XCB_WINDOW_NONE); }
    const std::string& Name() const noexcept { return name_; }
    // Still the connection to $DISPLAY, in this process, unbroken.
    bool Usable() const;

    // Interns an atom (cached once known); XCB_ATOM_NONE on failure or, with
    // onlyIfExists, when the server has no such atom yet.
    xcb_atom_t Atom(const char* name, bool onlyIfExists = false) const;

private:
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::string name_;
    pid_t owner_;
    mutable std::mutex atomsLock_;
    mutable std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

} // namespace glasspane::x11
