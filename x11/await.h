// Waiting for the X server under a deadline. XCB's own reply functions wait
// without limit, so a stopped or wedged server would hold the caller for
// good; these give up at the deadline instead. After a time-out the
// connection's state is unknown (a late reply may still arrive for a request
// nobody waits for): the caller must stop using it.
#pragma once

#include <xcb/xcb.h>

#include <chrono>

#include "x11/reply.h"

namespace glasspane::x11 {

using Deadline = std::chrono::steady_clock::time_point;

enum class Wait { Answered, TimedOut, Broken };

// Waits for the reply or error of request `sequence`. Answered: *reply or
// *error is set (both null for a request that has no reply). Broken: the
// connection failed (both null).
Wait AwaitReply(xcb_connection_t* c, unsigned int sequence, Deadline deadline, void** reply,
                xcb_generic_error_t** error);

// Waits until the server has handled every request sent so far, so that
// xcb_request_check and xcb_get_extension_data on them no longer block.
Wait AwaitAll(xcb_connection_t* c, Deadline deadline);

// A reply of type T (xcb_get_geometry_reply_t, …) for a cookie; null with
// `wait` saying why when there is none (an X error goes to *error when given).
template <class T, class Cookie>
Reply<T> AwaitTyped(xcb_connection_t* c, Cookie cookie, Deadline deadline, Wait& wait,
                    Reply<xcb_generic_error_t>* error = nullptr) {
    void* raw = nullptr;
    xcb_generic_error_t* rawError = nullptr;
    wait = AwaitReply(c, cookie.sequence, deadline, &raw, &rawError);
    Reply<xcb_generic_error_t> ownedError(rawError);
    if (error) *error = std::move(ownedError);
    return Reply<T>(static_cast<T*>(raw));
}

} // namespace glasspane::x11
