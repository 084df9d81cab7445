#pragma once
#include <chrono>

namespace cmlib {

// Keeps a lasting shortage (descriptors, memory, threads) from flooding the
// log while the accept loop pauses and retries: the first failure is
// reported, then at most one summary per interval while it lasts, and its end.
class shortage_report {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kInterval{10};

    enum class line { first, summary, none };

    // One failure for want of resources; a pause and a retry follow it.
    line Failure(clock::time_point now = clock::now()) noexcept;
    // A connection was handed over: the number of retries of the shortage
    // this ends, 0 when there was none.
    unsigned long End() noexcept;

    bool Active() const noexcept { return retries_ != 0; }
    // Failures since the shortage began.
    unsigned long Retries() const noexcept { return retries_; }

private:
    unsigned long retries_ = 0;
    clock::time_point lastReport_{};
};

} // namespace cmlib
