#include "x11/connection.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "x11/reply.h"

namespace glasspane::x11 {

namespace {

std::string DisplayName() {
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

std::mutex sharedLock;
std::shared_ptr<Connection> shared;

} // namespace

Connection::Connection() : name_(DisplayName()), owner_(::getpid()) {
    if (name_.empty()) return;
    int screenNumber = 0;
    c_ = xcb_connect(name_.c_str(), &screenNumber);
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
    screen_ = it.rem ? it.data : nullptr;
}

Connection::~Connection() {
    if (!c_) return;
    if (::getpid() == owner_) {
        xcb_disconnect(c_);
    } else {
        // A forked child shares the socket with its parent; disconnecting would
        // shut it down for the parent too, so only our descriptor goes.
        ::close(xcb_get_file_descriptor(c_));
    }
}

std::shared_ptr<Connection> Connection::Shared() {
    std::lock_guard lock(sharedLock);
    if (shared && shared->Usable()) return shared;
    shared.reset();
    auto fresh = std::make_shared<Connection>();
    if (!fresh->Ok()) {
        errno = ENXIO;
        return nullptr;
    }
    shared = fresh;
    return shared;
}

bool Connection::Usable() const { return Ok() && name_ == DisplayName() && ::getpid() == owner_; }

xcb_atom_t Connection::Atom(const char* name, bool onlyIfExists) const {
    if (!Ok()) return XCB_ATOM_NONE;
    {
        std::lock_guard lock(atomsLock_);
        if (const auto known = atoms_.find(name); known != atoms_.end()) return known->second;
    }
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, onlyIfExists, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (atom != XCB_ATOM_NONE) {
        std::lock_guard lock(atomsLock_);
        atoms_.emplace(name, atom);
    }
    return atom;
}

} // namespace glasspane::x11
