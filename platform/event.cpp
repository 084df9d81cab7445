/*
 * Gives in-process events on eventfd counters and waits on them. Set adds to the counter and makes
 * the descriptor readable; Reset and an automatic event's Acquire read the counter back to zero.
 * WaitForAny and WaitReadableOrEvent poll the descriptors against one monotonic deadline. When
 * poll reports a descriptor ready they call Acquire, so one automatic signal wakes only one
 * waiter.
 */
#include "platform/event.h"

#include <poll.h>
#include <time.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

namespace platform {

namespace {

// Uses the monotonic clock, so a change to the wall clock neither stretches nor cuts a deadline.
int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Remaining time of a deadline, clamped for poll().
int Remaining(int64_t deadline) {
    // A negative deadline means no limit, which poll takes as -1; a deadline already passed gives
    // 0, a poll that returns at once.
    if (deadline < 0) return -1;
    int64_t left = deadline - NowMs();
    return left < 0 ? 0 : int(left);
}

} // namespace

Event::Event(ResetMode mode, bool initiallySet)
    : mode_(mode), fd_(::eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // The descriptor is non-blocking, so Reset and Acquire return at once on an unset event and
    // never block.
    if (!fd_) throw std::system_error(errno, std::system_category(), "eventfd");
}

void Event::Set() noexcept {
    uint64_t one = 1;
    // A full counter only happens after 2^64-2 sets: still set, nothing lost.
    [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

void Event::Reset() noexcept {
    uint64_t value;
    // In the eventfd's default mode one read zeroes the whole counter; on an unset event it fails
    // with EAGAIN, which is ignored.
    [[maybe_unused]] ssize_t n = ::read(fd_.get(), &value, sizeof value);
}

bool Event::IsSet() const noexcept {
    pollfd p{fd_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool Event::Acquire() noexcept {
    if (mode_ == ResetMode::Manual) return true;
    uint64_t value;
    // Several Sets before a wait are consumed by this one read. When two waiters race, only one
    // read succeeds; the other gets EAGAIN and returns false.
    return ::read(fd_.get(), &value, sizeof value) == sizeof value;
}

bool Event::Wait(int timeoutMs) noexcept {
    Waitable* self = this;
    return WaitForAny(std::span<Waitable* const>(&self, 1), timeoutMs) == 0;
}

int WaitForAny(std::span<Waitable* const> objects, int timeoutMs) noexcept {
    std::vector<pollfd> fds(objects.size());
    // The deadline is fixed once, so retries after EINTR or a lost race don't lengthen the total
    // wait.
    const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        // Rebuilt on each pass because WaitFd is asked again and poll rewrites revents.
        for (size_t i = 0; i < objects.size(); ++i) fds[i] = {objects[i]->WaitFd(), POLLIN, 0};
        int rc = ::poll(fds.data(), fds.size(), Remaining(deadline));
        if (rc < 0) {
            if (errno == EINTR) continue;
            return kWaitFailed;
        }
        if (rc == 0) return kWaitTimeout;
        for (size_t i = 0; i < objects.size(); ++i) {
            // Scanning in list order makes the earliest ready object win.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && objects[i]->Acquire()) return int(i);
        }
        // Another waiter took an automatic-reset signal; wait on.
        if (deadline >= 0 && Remaining(deadline) == 0) return kWaitTimeout;
    }
}

int WaitForAny(std::initializer_list<Waitable*> objects, int timeoutMs) noexcept {
    return WaitForAny(std::span<Waitable* const>(objects.begin(), objects.size()), timeoutMs);
}

int WaitReadableOrEvent(int fd, Waitable& event, int timeoutMs) noexcept {
    const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {event.WaitFd(), POLLIN, 0}};
        int rc = ::poll(fds, 2, Remaining(deadline));
        if (rc < 0) {
            if (errno == EINTR) continue;
            return kWaitFailed;
        }
        if (rc == 0) return kWaitTimeout;
        // The event is checked first, so a stop wins when data is also waiting. Any revents on fd
        // (hang-up or error too) counts as readable, and the caller's read then reports it.
        if ((fds[1].revents & POLLIN) && event.Acquire()) return 1;
        if (fds[0].revents) return 0;
    }
}

} // namespace platform
