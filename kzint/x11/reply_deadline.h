#pragma once
#include "x11/await.h"

namespace kzint::x11 {

// When a wait of this process on the X server gives up: CaptureTimeout of the
// product's settings from now, read once per process as the capture library
// reads it, so that a stopped or wedged server holds no window query for good.
glasspane::x11::Deadline ReplyDeadline();

} // namespace kzint::x11
