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

/* Where a capture goes. */
enum {
    KZHOOK_TO_DEFAULT = 0, /* the destination the settings name */
    KZHOOK_TO_FILE = 1,
    KZHOOK_TO_PRINTER = 2,
    KZHOOK_TO_CLIPBOARD = 3
};

/* A capture that arrived, as its host may tell the user about it. */
typedef struct kzhook_outcome {
    int destination;   /* KZHOOK_TO_FILE, KZHOOK_TO_PRINTER or KZHOOK_TO_CLIPBOARD */
    const char* title; /* a heading for a notification, in the user's language (UTF-8) */
    const char* text;  /* names the file, the printer or the clipboard (UTF-8) */
    /* KZHOOK_TO_CLIPBOARD: the picture, 32-bit pixels 0xffRRGGBB, rows top down. */
    int width;
    int height;
    int bytesPerLine;
    const void* pixels;
} kzhook_outcome;

/* Called on the capturing thread for each outcome; the outcome is valid
 * during the call only. */
typedef void (*kzhook_outcome_listener)(void* context, const kzhook_outcome* outcome);

/* Shows the settings window at the given page (0 capture, 1 integration,
 * 2 automatic service, 3 remote service; any other number opens page 0) and
 * returns when it is closed. While it is open its window id is written
 * through windowOut (when not null); 0 after it closed. */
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

/* Captures a window (0: the screen) to one of the KZHOOK_TO_ destinations.
 * A top-level window is captured with its title bar. */
KZHOOK_API int kzSnapshotTo(kzhook_window window, int destination);

/* Captures the active window (the window manager's active window, else the
 * focus window's top level) to one of the KZHOOK_TO_ destinations, as
 * Alt+Print does. When there is none: in a Wayland session (a native window
 * is active) the window the user picks in the desktop portal's screenshot
 * dialog, elsewhere the screen. */
KZHOOK_API int kzSnapshotActiveTo(int destination);

/* Captures the output of that name (e.g. "HDMI-A-1"; the desktop's outputs as
 * the capture library names them) to one of the KZHOOK_TO_ destinations: all
 * of it when width or height is 0, else that area in the output's pixels.
 * The file takes the label's name ("Screen", "Window"). */
KZHOOK_API int kzSnapshotOutputTo(const char* output, int x, int y, int width, int height, int destination,
                                  const char* label);

/* The host that wants to hear of captures that arrived (null: none). With a
 * listener a clipboard picture is the listener's to put on the clipboard, so
 * that a process that ends soon can hand it to one that stays; without one
 * the component puts it there itself. Failures are shown to the user by the
 * component, one message at a time. */
KZHOOK_API void kzSetOutcomeListener(kzhook_outcome_listener listener, void* context);

#ifdef __cplusplus
}
#endif

#endif
