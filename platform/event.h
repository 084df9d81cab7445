#pragma once
#include "platform/unique_fd.h"
#include "platform/waitable.h"

#include <initializer_list>
#include <span>

namespace platform {

enum class ResetMode { Manual, Automatic };

// In-process event on an eventfd. Manual reset: stays set until Reset().
// Automatic reset: one successful wait consumes the signal.
class Event final : public Waitable {
public:
    // Throws std::system_error when the descriptor can't be created.
    explicit Event(ResetMode mode, bool initiallySet = false);

    void Set() noexcept;
    void Reset() noexcept;
    bool IsSet() const noexcept;
    ResetMode Mode() const noexcept { return mode_; }

    // Waits up to timeoutMs (negative: forever). True when signalled.
    bool Wait(int timeoutMs) noexcept;

    int WaitFd() const noexcept override { return fd_.get(); }
    bool Acquire() noexcept override;

private:
    ResetMode mode_;
    UniqueFd fd_;
};

constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;

// Waits for the first of several objects. Returns the index of the signalled
// object (the earliest in the list when several are), kWaitTimeout, or
// kWaitFailed. timeoutMs < 0 waits forever.
int WaitForAny(std::span<Waitable* const> objects, int timeoutMs) noexcept;
int WaitForAny(std::initializer_list<Waitable*> objects, int timeoutMs) noexcept;

// Waits until fd is readable or the event is signalled; the stop-aware form of a
// blocking read. Returns 0 readable, 1 event, kWaitTimeout or kWaitFailed.
int WaitReadableOrEvent(int fd, Waitable& event, int timeoutMs) noexcept;

} // namespace platform
