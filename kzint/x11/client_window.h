#pragma once
#include "kzint/x11/x_connection.h"

namespace kzint::x11 {

// Window managers put each application window (the "client", the window that
// carries WM_STATE) into a frame of their own that holds the title bar and the
// borders. What the user means by "that window" is the client, and a picture
// of it shows its title bar, as a top-level window counts its title bar.

// Whether the window carries WM_STATE: a window manager manages it.
bool IsManagedClient(const XConnection& x, xcb_window_t window);

// The client a picked window stands for. Over a frame, its title bar or its
// borders: the client inside that frame. Inside a client (the client or one
// of its own children): the window itself. Without a window manager, or over
// windows no manager handles (menus, the desktop): the window itself.
xcb_window_t ResolvePickedWindow(const XConnection& x, xcb_window_t picked);

// The top-level window that holds the window, as the user knows it: the
// managed client it belongs to (over a frame: the client inside it), else
// the child of the root window that holds it. None for the root.
xcb_window_t TopLevelClientOf(const XConnection& x, xcb_window_t window);

// What a picture of the window covers: for a managed client inside a
// frame, that frame (title bar included); otherwise the window itself.
xcb_window_t CaptureWindowOf(const XConnection& x, xcb_window_t window);

} // namespace kzint::x11
