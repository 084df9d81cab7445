// A connection to the X display, with its screen and a cache of atoms. Either
// one of the caller's own (events, grabs), or the process's shared one for
// queries and captures, reopened when $DISPLAY changes, the connection breaks
// or is abandoned, or the process forks.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "x11/await.h"

namespace glasspane::x11 {

class Connection final {
public:
    // A connection of its own to $DISPLAY; check Ok().
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The process's shared connection; nullptr with errno ENXIO when no
    // display can be reached, ETIMEDOUT when the display did not answer the
    // connection by the deadline (a server that accepts but never answers,
    // such as a stopped one, would otherwise hold the caller for good). One
    // connection attempt runs at a time; one that ends after its callers gave
    // up serves the next call.
    static std::shared_ptr<Connection> Shared(Deadline deadline = Deadline::max());
    // A connection of the caller's own, opened by the deadline as Shared()
    // opens its one (nullptr with errno ETIMEDOUT or ENXIO). For one caller at
    // a time: an attempt that outlives its caller's deadline is handed to the
    // next call.
    static std::shared_ptr<Connection> Open(Deadline deadline);

    bool Ok() const noexcept { return c_ && screen_ && !xcb_connection_has_error(c_); }
    xcb_connection_t* Get() const noexcept { return c_; }
    // The screen $DISPLAY names, nullptr when not Ok().
    xcb_screen_t* Screen() const noexcept { return screen_; }
    xcb_window_t Root() const noexcept { return screen_ ? screen_->root : xcb_window_t(XCB_WINDOW_NONE); }
    const std::string& Name() const noexcept { return name_; }
    // Still the connection to $DISPLAY, in this process, unbroken, not abandoned.
    bool Usable() const;
    // After a wait that timed out the connection's state is unknown: Shared()
    // opens a new one, and this one closes when its last user lets it go.
    void Abandon() const noexcept { abandoned_ = true; }

    // Interns an atom (cached once known); XCB_ATOM_NONE on failure, when the
    // server has not answered by the deadline (the connection is abandoned
    // then) or, with onlyIfExists, when the server has no such atom yet.
    xcb_atom_t Atom(const char* name, Deadline deadline, bool onlyIfExists = false) const;

private:
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::string name_;
    pid_t owner_;
    // Set by a wait that timed out, also one of a caller holding the
    // connection const (a query).
    mutable std::atomic<bool> abandoned_{false};
    mutable std::mutex atomsLock_;
    mutable std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

} // namespace glasspane::x11
