// Every wait of a capture on the X server ends at the capture's deadline
// (capture_deadline.h). A wait that times out or finds the connection
// broken fails the capture with its reason and abandons the connection, so
// the next capture opens a new one.
#pragma once

#include <xcb/xcb.h>

#include <string>

#include "kzlib/capture_deadline.h"
#include "kzlib/display.h"
#include "kzlib/xcb_reply.h"
#include "x11/await.h"

namespace kzlib {

// Why a capture failed when the server did not answer by the deadline.
std::string notAnsweringText();

// False with errno and the failure reason set unless the server answered:
// ETIMEDOUT when it did not by the deadline, ECONNRESET when the connection broke.
bool answered(Display& display, glasspane::x11::Wait wait);

// The reply (or the X error, into *error when given) for a cookie; false,
// with the failure set, only when the server did not answer.
template <class T, class Cookie>
bool awaitReply(Display& display, Cookie cookie, XcbPtr<T>& reply, XcbPtr<xcb_generic_error_t>* error = nullptr) {
    glasspane::x11::Wait wait;
    reply = glasspane::x11::AwaitTyped<T>(display.connection(), cookie, CaptureDeadline::current(), wait, error);
    return answered(display, wait);
}

// Waits until every request sent so far has been handled.
bool awaitAll(Display& display);

} // namespace kzlib
