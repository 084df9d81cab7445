#pragma once
#include "image/picture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kzhook {

enum class Route { Default, File, Printer, Clipboard };

// Where a hot key's screenshot goes and what it shows.
struct HotKeyAction {
    bool activeWindow = false; // Alt: the active window instead of the screen
    Route route = Route::Default;
    std::string label; // the hot key's short name, e.g. "Ctrl+PrnSc"
};

// Reads the hot key message: the label comes from the atom's name (one of
// the six hot keys), the action from the modifiers of the key word. nullopt
// when the X server did not answer the name's look-up by the deadline.
std::optional<HotKeyAction> ActionOfHotKey(uint32_t hotKeyId, uint32_t keyWord);
// The modifiers alone; label given.
HotKeyAction ActionOfModifiers(uint32_t modifiers, std::string label);

// Captures the window (0: the screen) and sends it where the route says.
// What arrived is announced to the host; what failed is shown to the user.
// True when it arrived.
bool TakeSnapshot(uint32_t window, Route route, std::string_view label);

// The active window, as Alt+Print captures it: the X window that has the
// focus; in a Wayland session where none has it (a native window is active,
// which the compositor shows to no program), the window the user picks in the
// desktop portal's dialog; else the screen.
bool TakeActiveWindowSnapshot(Route route);

// Sends a picture captured otherwise where the route says, as TakeSnapshot does.
bool DeliverSnapshot(const glasspane::image::Picture& picture, Route route, std::string_view label);
// Shows why a capture failed, with the capture library's reason when it has one.
void ReportCaptureFailure(int error);
// Shows that no capture could be made because the X server did not answer
// this process's own look-ups by the deadline.
void ReportNoAnswer();

} // namespace kzhook
