/*
 * Keeps each thread's failure reason in a thread-local string that fail replaces and clearFailure
 * empties.
 */
#include "kzlib/capture_failure.h"

#include <cerrno>

#include "kzlib/kzlib.h"

namespace kzlib {
namespace {
thread_local std::string reason;
} // namespace

bool fail(int error, std::string_view why) {
    reason.assign(why);
    errno = error;
    return false;
}

void clearFailure() { reason.clear(); }

const std::string& failureReason() { return reason; }

} // namespace kzlib

// The pointer stays valid until this thread's next fail or clearFailure.
extern "C" const char* kzCaptureFailure(void) { return kzlib::failureReason().c_str(); }
