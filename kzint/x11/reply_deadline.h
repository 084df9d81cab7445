#pragma once
#include "kzint/x11/x_connection.h"
#include "x11/await.h"

#include <cerrno>
#include <string>

namespace kzint::x11 {

// When a wait of this process on the X server gives up: CaptureTimeout of the
// product's settings from now, read once per process as the capture library
// reads it, so that a stopped or wedged server holds no window query for good.
glasspane::x11::Deadline ReplyDeadline();

// Why an action failed when the server did not answer by the deadline.
std::string NotAnsweringText();

// The reply of type T for a cookie, waited for until ReplyDeadline(); null for
// an X error and when the server did not answer. A wait that timed out or
// broke gives the connection up (errno ETIMEDOUT or ECONNRESET), and one given
// up is not waited on again, so a chain of queries ends at its first time-out;
// Usable() tells the caller the difference from a window that is gone.
template <class T, class Cookie>
Reply<T> AwaitReply(const XConnection& x, Cookie cookie) {
    if (!x.Usable()) return nullptr;
    glasspane::x11::Wait wait;
    Reply<T> reply = glasspane::x11::AwaitTyped<T>(x.Get(), cookie, ReplyDeadline(), wait);
    if (wait == glasspane::x11::Wait::Answered) return reply;
    x.Abandon();
    errno = wait == glasspane::x11::Wait::TimedOut ? ETIMEDOUT : ECONNRESET;
    return nullptr;
}

// Waits until the server has handled everything sent so far, as AwaitReply
// waits. False when it did not.
bool AwaitAll(const XConnection& x);

} // namespace kzint::x11
