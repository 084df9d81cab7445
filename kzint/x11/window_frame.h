#pragma once
#include "kzint/x11/x_connection.h"

namespace kzint::x11 {

// Draws a black frame, `width` pixels wide, along the inside edge of another
// program's window (children included). False when the window can't be drawn on.
bool DrawFrame(const XConnection& x, xcb_window_t window, int width);
// Has the window and every window below it repaint, which removes the frame.
void RemoveFrame(const XConnection& x, xcb_window_t window);

} // namespace kzint::x11
