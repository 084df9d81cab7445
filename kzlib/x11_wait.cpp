#include "kzlib/x11_wait.h"

#include <cerrno>
#include <string>

#include "kzlib/capture_failure.h"
#include "kzlib/screen_source.h"

namespace kzlib {

std::string notAnsweringText() {
    // The same words whichever wait it was, so that a hang is one failure to report.
    return "the X display at " + displayName() + " did not answer within " + std::to_string(captureTimeout().count()) +
           " ms (CaptureTimeout)";
}

bool answered(Display& display, glasspane::x11::Wait wait) {
    using glasspane::x11::Wait;
    switch (wait) {
    case Wait::Answered: return true;
    case Wait::TimedOut: display.abandon(); return fail(ETIMEDOUT, notAnsweringText());
    case Wait::Broken: break;
    }
    display.abandon();
    return fail(ECONNRESET, "the connection to the X display at " + displayName() +
                                " broke (its X server ended?); the next capture connects again");
}

bool awaitAll(Display& display) {
    return answered(display, glasspane::x11::AwaitAll(display.connection(), CaptureDeadline::current()));
}

} // namespace kzlib
