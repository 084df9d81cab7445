/*
 * Blocks SIGPIPE for the calling thread while a guard lives; on destruction it consumes a SIGPIPE
 * that became pending meanwhile, then restores the previous mask.
 */
#include "kzlib/guard.h"

#include <pthread.h>

#include <ctime>

namespace kzlib {
namespace {

sigset_t sigpipeOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool sigpipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

} // namespace

SigpipeGuard::SigpipeGuard() {
    const sigset_t pipe = sigpipeOnly();
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
    // A SIGPIPE that was already pending before the guard belongs to the caller and is left alone.
    wasPending_ = sigpipePending();
}

SigpipeGuard::~SigpipeGuard() {
    const int saved = errno;
    if (!wasPending_ && sigpipePending()) {
        const sigset_t pipe = sigpipeOnly();
        // A zero timeout makes sigtimedwait take the pending signal without waiting; errno is
        // saved around it so the capture's own errno survives.
        const timespec now{};
        sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved;
}

} // namespace kzlib
