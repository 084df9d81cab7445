/* Capture component of the integration program: hot key screenshots, saving
 * a chosen window to a file or a printer, and the settings user interface.
 *
 * A window is an X window id; 0 means the whole screen. Results are 1 on
 * success and 0 on failure; callers may ignore them. */
#ifndef KZHOOK_KZHOOK_H
#define KZHOOK_KZHOOK_H

#include <stdbool.h>
#include <stdint.h>

#if defined(KZHOOK_BUILDING)
#define KZHOOK_API __attribute__((visibility("default")))
#else
#define KZHOOK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t kzhook_window;

/* Shows the settings window at the given page (0 capture, 1 integration; any
 * other number opens page 0) and returns when it is closed. While it is open
 * its window id is written through windowOut (when not null); 0 after it
 * closed. */
KZHOOK_API int kzSettingsEx(int page, kzhook_window* windowOut);

/* Takes the screenshot of a pressed Print hot key: hotKeyId is the X atom of
 * the hot key's name, keyWord holds the modifiers (Alt 1, Ctrl 2, Shift 4) in
 * its low 16 bits and the virtual key 0x2C in its high 16 bits. Alt captures
 * the active window instead of the screen; Ctrl saves to a file, Shift prints,
 * no modifier uses the configured default destination. */
KZHOOK_API int _KeyboardSnapshot(uint32_t hotKeyId, uint32_t keyWord);

/* Captures a window (0: the screen) to a file, to the printer, or with both
 * flags false to the configured default destination. */
KZHOOK_API int _KeyboardSnapshotEx(kzhook_window window, bool toFile, bool toPrinter);

#ifdef __cplusplus
}
#endif

#endif
