#pragma once
#include <cstdint>

namespace cmlib {

// A service's icon shown by a process of its own (the program started again
// with the tray host switch), so that the service does not depend on the
// display: Qt ends a process whose X connection breaks, and with the icon
// in a helper only the helper ends. The helper reports over a socket (one
// 32-bit number per message): menu command ids, kTrayShown once the icon is
// shown and kTraySessionEnd when the session manager ends the session. It
// quits when the socket closes (the service is gone or ends it).
inline constexpr uint32_t kTrayShown = 0xFFFFFFFE;
inline constexpr uint32_t kTraySessionEnd = 0xFFFFFFFF;
// The helper's exit status when no X display can be reached.
inline constexpr int kTrayNoDisplay = 3;
// The descriptor the helper finds its socket on.
inline constexpr int kTrayChannelFd = 3;

// What the service hears of its icon's display, once per change: the first
// icon is shown, the display went away, the icon is shown again after that.
enum class TrayDisplay { Shown, Lost, Back };

// The helper's body: shows the icon of the resource id from the current
// resource instance and serves it until the socket closes. The exit status.
int RunTrayHost(int channel, uint32_t resourceId);

} // namespace cmlib
