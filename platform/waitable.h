#pragma once

namespace platform {

// Anything a thread can wait on together with other things: a descriptor that
// becomes readable when the object is signalled.
class Waitable {
public:
    virtual ~Waitable() = default;
    virtual int WaitFd() const noexcept = 0;
    // Called after the descriptor polled readable. Returns whether this waiter
    // really obtained the signal (an automatic-reset event may be taken by
    // another waiter in between).
    virtual bool Acquire() noexcept { return true; }
};

} // namespace platform
