// The component's entry points: nothing may escape them but a result.
#include "kzhook/capture.h"
#include "kzhook/kzhook.h"
#include "kzhook/output_snapshot.h"
#include "kzhook/settings_dialog.h"
#include "kzhook/snapshot.h"
#include "kzhook/user_messages.h"

#include <optional>

namespace {

// Maps the KZHOOK_TO_ constants to routes; any other value, KZHOOK_TO_DEFAULT included, gives
// Route::Default.
kzhook::Route RouteOf(int destination) {
    return destination == KZHOOK_TO_FILE        ? kzhook::Route::File
           : destination == KZHOOK_TO_PRINTER   ? kzhook::Route::Printer
           : destination == KZHOOK_TO_CLIPBOARD ? kzhook::Route::Clipboard
                                                : kzhook::Route::Default;
}

} // namespace

extern "C" {

KZHOOK_API int kzSettingsEx(int page, kzhook_window* windowOut) {
    // Every wrapped entry point catches all exceptions and answers 0, so none crosses the C
    // boundary.
    try {
        return kzhook::ShowSettings(page, windowOut) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KZHOOK_API int _KeyboardSnapshot(uint32_t hotKeyId, uint32_t keyWord) {
    try {
        const std::optional<kzhook::HotKeyAction> action = kzhook::ActionOfHotKey(hotKeyId, keyWord);
        std::optional<uint32_t> window;
        // Actions for the active window ask for the focused top-level window, which is nullopt
        // when the X server did not answer; other actions capture the screen as window 0.
        if (action) window = action->activeWindow ? kzhook::ActiveTopLevelWindow() : 0;
        // Reached when the hot key maps to no action as well as when the focus query went
        // unanswered.
        if (!window) {
            kzhook::ReportNoAnswer();
            return 0;
        }
        // action is set here, because window is only filled when an action was found.
        return kzhook::TakeSnapshot(*window, action->route, action->label) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KZHOOK_API int _KeyboardSnapshotEx(kzhook_window window, bool toFile, bool toPrinter) {
    // The printer wins when both flags are set.
    return kzSnapshotTo(window, toPrinter ? KZHOOK_TO_PRINTER : toFile ? KZHOOK_TO_FILE : KZHOOK_TO_DEFAULT);
}

KZHOOK_API int kzSnapshotTo(kzhook_window window, int destination) {
    try {
        // Window 0 stands for the screen and also chooses the file label.
        return kzhook::TakeSnapshot(window, RouteOf(destination), window ? "Window" : "Screen") ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KZHOOK_API int kzSnapshotActiveTo(int destination) {
    try {
        return kzhook::TakeActiveWindowSnapshot(RouteOf(destination)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KZHOOK_API int kzSnapshotOutputTo(const char* output, int x, int y, int width, int height, int destination,
                                  const char* label) {
    try {
        // A null or empty output name is answered with 0 before anything is captured.
        if (!output || !*output) return 0;
        return kzhook::TakeOutputSnapshot(output, {x, y, width, height}, RouteOf(destination),
                                          label && *label ? label : "Screen")
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

KZHOOK_API void kzSetOutcomeListener(kzhook_outcome_listener listener, void* context) {
    kzhook::SetOutcomeListener(listener, context);
}

} // extern "C"
