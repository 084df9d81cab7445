/*
 * Keeps one capture deadline per thread. Only the outermost CaptureDeadline on the stack sets it
 * and clears it when destroyed, so nested exported calls share their caller's deadline.
 */
#include "kzlib/capture_deadline.h"

#include "kzlib/screen_source.h"

namespace kzlib {
namespace {

thread_local bool deadlineSet = false;
thread_local CaptureDeadline::TimePoint deadline;

} // namespace

CaptureDeadline::CaptureDeadline() : outermost_(!deadlineSet) {
    if (!outermost_) return;
    deadline = std::chrono::steady_clock::now() + captureTimeout();
    deadlineSet = true;
}

CaptureDeadline::~CaptureDeadline() {
    if (outermost_) deadlineSet = false;
}

CaptureDeadline::TimePoint CaptureDeadline::current() {
    return deadlineSet ? deadline : std::chrono::steady_clock::now() + captureTimeout();
}

} // namespace kzlib
