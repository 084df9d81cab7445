#pragma once
#include "image/picture.h"
#include "kzint/x11/x_connection.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kzhook {

// The process's shared X connection, waited for until the reply deadline
// (nullptr with errno ETIMEDOUT when the server did not answer, ENXIO without
// a display). Every wait on it ends at that deadline and gives it up when the
// server did not answer, so the next call opens a new one.
std::shared_ptr<kzint::x11::XConnection> SharedDisplay();

// A window (0: the whole desktop) as a picture, captured through the capture
// library. An invalid picture when the window is gone, the screen cannot be
// captured or the server did not answer by the deadline (errno set;
// image::CaptureFailureText says why, but *noAnswer, when given, tells
// whether it was this process's own look-up of the window that went unanswered).
glasspane::image::Picture CaptureWindow(uint32_t window, bool* noAnswer = nullptr);

// A window the user picks in the desktop portal's screenshot dialog (a
// Wayland session whose compositor tells no program where its windows are);
// waits for the user at most PickTimeout seconds. Invalid as above.
glasspane::image::Picture CapturePickedWindow();

// Applies the product key's capture settings (source, time-outs) once per
// process, before the first capture.
void ApplyCaptureSettingsOnce();

// Whether the window still exists on the display.
bool WindowExists(uint32_t window);

// The top-level window that has the focus (the window manager's active window
// when there is one): the application's window, not the manager's frame. 0
// when there is none, which stands for the screen; nullopt (errno ETIMEDOUT)
// when the X server did not answer, which must not become a screen capture.
std::optional<uint32_t> ActiveTopLevelWindow();

} // namespace kzhook
