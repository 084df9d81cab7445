#pragma once
#include "image/picture.h"

#include <cstdint>

namespace kzhook {

// A window (0: the whole desktop) as a picture, captured through the capture
// library. An invalid picture when the window is gone or the screen cannot be
// captured (errno set; image::CaptureFailureText says why).
glasspane::image::Picture CaptureWindow(uint32_t window);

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
// when there is none, which stands for the screen.
uint32_t ActiveTopLevelWindow();

} // namespace kzhook
