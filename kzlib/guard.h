// Exported functions are C: nothing may leave them as an exception, a closed
// pipe or X connection must not end the caller's process with SIGPIPE, and no
// wait on a display server outlasts the capture's deadline.
#pragma once

#include <signal.h>

#include <cerrno>
#include <new>

#include "kzlib/capture_deadline.h"

namespace kzlib {

// Blocks SIGPIPE for the calling thread while it lives, so that writes to a
// closed pipe or socket fail with EPIPE; a SIGPIPE raised meanwhile is taken
// back before the old mask returns.
class SigpipeGuard {
public:
    SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;
    ~SigpipeGuard();

private:
    sigset_t previous_;
    bool wasPending_;
};

template <class Result, class Body>
Result guarded(Result onFailure, Body&& body) noexcept {
    const SigpipeGuard sigpipe;
    const CaptureDeadline deadline;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (...) {
        errno = EIO;
    }
    return onFailure;
}

} // namespace kzlib
