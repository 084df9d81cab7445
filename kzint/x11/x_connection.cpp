/*
 * Opens the display named by the environment, finds the screen that display asks for, and interns
 * atoms.
 */
#include "kzint/x11/x_connection.h"

#include <cstring>

namespace kzint::x11 {

XConnection::XConnection() {
    int screenNumber = 0;
    c_ = xcb_connect(nullptr, &screenNumber);
    if (!Ok()) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // A screen number past the last root leaves screen_ null.
    for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
    screen_ = it.rem ? it.data : nullptr;
}

XConnection::~XConnection() {
    if (c_) xcb_disconnect(c_);
}

xcb_atom_t XConnection::Atom(const char* name, bool onlyIfExists) const {
    if (!Ok()) return XCB_ATOM_NONE;
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, onlyIfExists, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace kzint::x11
