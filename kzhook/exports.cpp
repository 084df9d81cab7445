// The component's entry points: nothing may escape them but a result.
#include "kzhook/kzhook.h"
#include "kzhook/capture.h"
#include "kzhook/settings_dialog.h"
#include "kzhook/snapshot.h"

extern "C" {

KZHOOK_API int kzSettingsEx(int page, kzhook_window* windowOut) {
    try {
        return kzhook::ShowSettings(page, windowOut) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KZHOOK_API int _KeyboardSnapshot(uint32_t hotKeyId, uint32_t keyWord) {
    try {
        kzhook::HotKeyAction action = kzhook::ActionOfHotKey(hotKeyId, keyWord);
        uint32_t window = action.activeWindow ? kzhook::ActiveTopLevelWindow() : 0;
        return kzhook::TakeSnapshot(window, action.route, action.label) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

KZHOOK_API int _KeyboardSnapshotEx(kzhook_window window, bool toFile, bool toPrinter) {
    try {
        kzhook::Route route = toPrinter ? kzhook::Route::Printer : toFile ? kzhook::Route::File : kzhook::Route::Default;
        return kzhook::TakeSnapshot(window, route, window ? "Window" : "Screen") ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
