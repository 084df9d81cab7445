#include "kzlib/x11_wait.h"

#include <cerrno>
#include <string>

#include "kzlib/capture_failure.h"
#include "kzlib/screen_source.h"

namespace kzlib {

bool answered(Display& display, glasspane::x11::Wait wait) {
    using glasspane::x11::Wait;
    switch (wait) {
    case Wait::Answered: return true;
    case Wait::TimedOut:
        display.abandon();
        return fail(ETIMEDOUT, "the X display at " + displayName() + " did not answer within " +
                                   std::to_string(captureTimeout().count()) +
                                   " ms (CaptureTimeout); the next capture connects again");
    case Wait::Broken: break;
    }
    display.abandon();
    return fail(EIO, "the connection to the X display at " + displayName() +
                         " broke (its X server ended?); the next capture connects again");
}

bool awaitAll(Display& display) {
    return answered(display, glasspane::x11::AwaitAll(display.connection(), CaptureDeadline::current()));
}

} // namespace kzlib
