// The deadline of the calling thread's capture: the exported call that
// begins a capture sets it one CaptureTimeout ahead (screen_source.h), and
// every wait of the capture on a display server ends by it.
#pragma once

#include <chrono>

namespace kzlib {

// Sets the calling thread's capture deadline unless an outer call already did.
class CaptureDeadline {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    CaptureDeadline();
    ~CaptureDeadline();
    CaptureDeadline(const CaptureDeadline&) = delete;
    CaptureDeadline& operator=(const CaptureDeadline&) = delete;

    // The calling thread's deadline; one CaptureTimeout from now outside any call.
    static TimePoint current();

private:
    bool outermost_;
};

} // namespace kzlib
