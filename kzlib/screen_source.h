// Where pictures of the screen come from: the X server, the compositor's
// screen-copy protocol, or the desktop portal. One source serves a process at
// a time; which one is chosen by the session or set by the caller
// (kzSetCaptureSource).
#pragma once

#include <chrono>
#include <string_view>

#include "kzlib/destination.h"

namespace kzlib {

class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // How the source is named in settings and logs.
    virtual const char* name() const = 0;
    // Writes the whole desktop (`output` empty: every output at its place in
    // the layout) or one output as a BMP file. False with errno and the
    // thread's failure reason set; a picture the source cannot trust to show
    // the screen is a failure, never a success.
    virtual bool save(std::string_view output, const Destination& to) = 0;
};

// Each source lives for the whole process and keeps its connection between captures.
ScreenSource& x11Source();
ScreenSource& screencopySource();
ScreenSource& portalSource();

// True when the compositor at $WAYLAND_DISPLAY offers the screen-copy protocol.
bool screencopyOffered();

// How long a capture may wait for the compositor or the portal
// (kzSetCaptureTimeout; 10 s unless set).
std::chrono::milliseconds captureTimeout();

// How long a capture waits for the user to pick a window in the desktop
// portal's dialog (kzSetInteractiveCaptureTimeout; 2 minutes unless set).
std::chrono::milliseconds interactiveCaptureTimeout();

// The desktop portal's interactive Screenshot: the window (or whatever the
// desktop lets the user pick) as a BMP file. False with errno and the reason
// set, ECANCELED when the user cancelled or the desktop refused.
bool savePickedWindow(const Destination& to);

// The source the caller named, or for "auto" the one that suits the session.
ScreenSource& chosenSource();

} // namespace kzlib
