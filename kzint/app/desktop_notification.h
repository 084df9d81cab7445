#pragma once
#include <string>

namespace kzint {

// Shows a notification through the desktop's notification server
// (org.freedesktop.Notifications on the session bus), for when there is no
// notification-area icon to show a balloon at. Never waits for the server:
// the call is sent and its answer left to arrive (or time out) on its own.
// False when there is no session bus to send it on.
bool ShowDesktopNotification(const std::string& title, const std::string& text, int showMs);

} // namespace kzint
