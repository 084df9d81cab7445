#pragma once
#include "image/capture_source_setting.h"

#include <cstdint>
#include <string>
#include <string_view>

struct kz_screen_watch;

namespace glasspane::image {

class Picture;
class Workspace;

// Captures the whole desktop (or the output of that name) with kzlib into
// workspace.capture and lets the picture use those bytes where they lie (see
// Picture::AdoptBmp). False, with errno set, when the capture fails.
bool CaptureScreen(Picture& picture, Workspace& workspace, std::string_view output = {});

// The desktop as a Wayland screen watch last saw it (kzScreenWatchSave), in
// the same way; errno EAGAIN while not every output has been copied.
bool CaptureWatchedScreen(Picture& picture, Workspace& workspace, kz_screen_watch& watch);

// Captures one X window (all of it, title bar included when `window` is the
// frame) in the same way; 0 is the whole desktop as above.
bool CaptureWindow(Picture& picture, Workspace& workspace, uint32_t window);

// A window the user picks in the desktop portal's screenshot dialog, in the
// same way (the interactive portal; see SavePickedWindowToMemory).
bool CapturePickedWindow(Picture& picture, Workspace& workspace);

// Why the calling thread's last capture failed, as kzlib says it (a source
// that cannot see the screen names itself), else the system's text for `error`.
std::string CaptureFailureText(int error);

} // namespace glasspane::image
