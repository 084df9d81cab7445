#pragma once
#include "kzint/x11/x_connection.h"

#include <optional>
#include <string>

namespace kzint::x11 {

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// The deepest viewable window at a point of the root window that can be drawn
// on; none over the bare root.
xcb_window_t WindowFromPoint(const XConnection& x, int rootX, int rootY);
bool IsWindow(const XConnection& x, xcb_window_t window);
// A window that exists and has pixels: not an input-only one.
bool IsDrawableWindow(const XConnection& x, xcb_window_t window);
xcb_window_t ParentOf(const XConnection& x, xcb_window_t window);
// The child of the root window that holds the window (itself when it is one):
// a window manager's frame where one reparents. None for the root or a window
// that is gone.
xcb_window_t TopLevelOf(const XConnection& x, xcb_window_t window);
// The class part of WM_CLASS of the window or its nearest ancestor that has one.
std::string ClassName(const XConnection& x, xcb_window_t window);
// The window's rectangle on the root window (border excluded).
std::optional<ScreenRect> WindowRect(const XConnection& x, xcb_window_t window);
// Maps the window, raises it above its siblings and gives it the input focus,
// asking the window manager to activate it where one runs.
void BringToFront(const XConnection& x, xcb_window_t window);

} // namespace kzint::x11
