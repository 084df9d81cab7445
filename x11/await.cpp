#include "x11/await.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>

namespace glasspane::x11 {

Wait AwaitReply(xcb_connection_t* c, unsigned int sequence, Deadline deadline, void** reply,
                xcb_generic_error_t** error) {
    *reply = nullptr;
    *error = nullptr;
    // A request still in XCB's buffer would never be answered.
    if (xcb_flush(c) <= 0) return Wait::Broken;
    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        // Reads what the socket holds without blocking, then looks for the answer.
        if (xcb_poll_for_reply(c, sequence, reply, error)) {
            return xcb_connection_has_error(c) ? Wait::Broken : Wait::Answered;
        }
        if (xcb_connection_has_error(c)) return Wait::Broken;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Wait::TimedOut;
        // Another thread waiting on the connection may read our answer into
        // XCB's queue, leaving the socket quiet: look again after a while.
        constexpr std::chrono::milliseconds::rep kLookAgainMs = 25;
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, int(std::min(left.count(), kLookAgainMs))) < 0 && errno != EINTR) return Wait::Broken;
    }
}

Wait AwaitAll(xcb_connection_t* c, Deadline deadline) {
    // Any request with a reply will do: its answer comes after those of all before it.
    Wait wait = Wait::Broken;
    AwaitTyped<xcb_get_input_focus_reply_t>(c, xcb_get_input_focus(c), deadline, wait);
    return wait;
}

} // namespace glasspane::x11
