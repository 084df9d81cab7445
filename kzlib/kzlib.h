/* Capture library: writes a window, the whole screen or a rectangle of a
 * device context to a device-independent BMP file.
 *
 * A window is an X window id; 0 is the whole screen (the root window of the
 * display named by $DISPLAY). A device context is obtained from kzGetDC and
 * released with kzReleaseDC. A bitmap is a server-side X pixmap (any drawable
 * id is accepted).
 *
 * Every capture function returns 1 on success and 0 on failure and leaves the
 * reason in errno; an unusable file descriptor or missing device context or
 * bitmap gives EBADF. A file that could be created but not completely written
 * is left in place.
 *
 * The A variants take UTF-8 paths, the W variants UTF-16 paths, the Ex
 * variants a descriptor open for writing; writing starts at its current
 * position and the descriptor is not closed. */
#ifndef KZLIB_KZLIB_H
#define KZLIB_KZLIB_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(KZLIB_BUILDING)
#define KZLIB_API __attribute__((visibility("default")))
#else
#define KZLIB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t kz_window;
typedef uint32_t kz_bitmap;
typedef struct kz_dc kz_dc;

/* The device context of a window (all of it, children included) or, for 0,
 * of the whole screen. NULL when there is no display or no such window. */
KZLIB_API kz_dc* kzGetDC(kz_window window);
KZLIB_API void kzReleaseDC(kz_dc* dc);

KZLIB_API int SaveDIBFromHWNDToFileA(kz_window window, const char* path);
KZLIB_API int SaveDIBFromHWNDToFileW(kz_window window, const char16_t* path);
KZLIB_API int SaveDIBFromHWNDToFileEx(kz_window window, int fd);

KZLIB_API int SaveDIBFromDCToBMPFileA(kz_dc* dc, int32_t x, int32_t y, int32_t width, int32_t height, const char* path);
KZLIB_API int SaveDIBFromDCToBMPFileW(kz_dc* dc, int32_t x, int32_t y, int32_t width, int32_t height,
                                      const char16_t* path);
KZLIB_API int SaveDIBFromDCToBMPFileEx(kz_dc* dc, int32_t x, int32_t y, int32_t width, int32_t height, int fd);

KZLIB_API int CreateBMPFileFromDCA(kz_dc* dc, kz_bitmap bitmap, const char* path);
KZLIB_API int CreateBMPFileFromDCW(kz_dc* dc, kz_bitmap bitmap, const char16_t* path);
KZLIB_API int CreateBMPFileFromDCEx(kz_dc* dc, kz_bitmap bitmap, int fd);

/* Captures like SaveDIBFromHWNDToFileEx, into memory instead of a file:
 * `reserve(context, bytes)` is called once with the size of the BMP file and
 * returns where its bytes go (NULL fails the capture with ENOMEM). The rows
 * are stored top row first (the header's height is negative), so that a
 * caller can use the pixels where they are; the caller owns the memory, so
 * one buffer can serve every capture without being handed back. */
typedef void* (*kz_reserve)(void* context, size_t bytes);
KZLIB_API int SaveDIBFromHWNDToMemory(kz_window window, kz_reserve reserve, void* context);

/* The screen (window 0 above, and the function below) comes from a source:
 * "x11" (the X server's root window), "screencopy" (the Wayland compositor's
 * screen-copy protocol, wlroots compositors), "portal" (the desktop portal's
 * Screenshot on the session bus, GNOME and KDE) or "auto" (the default: X11
 * without $WAYLAND_DISPLAY, else screencopy where the compositor offers it,
 * else the portal). Returns 0 with EINVAL for any other name. */
KZLIB_API int kzSetCaptureSource(const char* name);
/* How long a capture of the screen waits for the compositor or the desktop
 * portal before it fails with ETIMEDOUT (1 ms to 600000 ms, default 10000;
 * 0 with EINVAL otherwise). */
KZLIB_API int kzSetCaptureTimeout(unsigned milliseconds);
/* The source the next capture of the screen uses ("x11", "screencopy" or
 * "portal"). */
KZLIB_API const char* kzCaptureSourceName(void);

/* Like SaveDIBFromHWNDToMemory(0, ...), for the whole desktop (output NULL or
 * ""; every output at its place in the layout, at the largest output scale)
 * or the output of that name (ENODEV when there is none). */
KZLIB_API int SaveScreenToMemory(const char* output, kz_reserve reserve, void* context);

/* A window the user picks in the desktop portal's own screenshot dialog
 * (org.freedesktop.portal.Screenshot, interactive; GNOME and KDE offer a
 * window pick there, other desktops may offer an area or the whole screen), as
 * SaveDIBFromHWNDToMemory gives it. Waits for the user at most the time
 * kzSetInteractiveCaptureTimeout sets (ETIMEDOUT); ECANCELED when the user
 * cancels or the desktop refuses. */
KZLIB_API int SavePickedWindowToMemory(kz_reserve reserve, void* context);
/* How long SavePickedWindowToMemory waits for the user (5000 ms to 3600000 ms,
 * default 120000; 0 with EINVAL otherwise). */
KZLIB_API int kzSetInteractiveCaptureTimeout(unsigned milliseconds);

/* Watches the whole desktop of the Wayland compositor at $WAYLAND_DISPLAY on
 * a connection of its own, through the screen-copy protocol's damage
 * (version 2 or later): the compositor copies an output only once it has
 * changed, so a still desktop costs nothing. NULL when there is no compositor
 * (ENXIO), it does not answer within the capture time-out (ETIMEDOUT) or it
 * offers no screen-copy with damage (ENOTSUP); kzCaptureFailure says why. */
typedef struct kz_screen_watch kz_screen_watch;
KZLIB_API kz_screen_watch* kzOpenScreenWatch(void);
KZLIB_API void kzCloseScreenWatch(kz_screen_watch* watch);
/* Readable when the compositor has sent something: then call the dispatch. */
KZLIB_API int kzScreenWatchDescriptor(const kz_screen_watch* watch);
/* Handles what the compositor sent, without waiting: 1 when the desktop has
 * changed since the last kzScreenWatchSave (or nothing was saved yet), 0 when
 * not, -1 when the connection broke or the compositor stopped answering
 * within the capture time-out (the watch is then of no further use). Call it
 * when the descriptor is readable and at least once a second. */
KZLIB_API int kzScreenWatchDispatch(kz_screen_watch* watch);
/* The desktop as the newest copies show it, written like SaveScreenToMemory
 * writes it, and each output's next change asked for. 0 with EAGAIN until
 * every output has been copied once. */
KZLIB_API int kzScreenWatchSave(kz_screen_watch* watch, kz_reserve reserve, void* context);

/* Why the calling thread's last capture of the screen failed, in words ("" when
 * it did not fail or no more is known than errno). A source that cannot see
 * the screen (a rootless XWayland's root window) fails with ENOTSUP and says
 * so here, rather than handing back a black picture. */
KZLIB_API const char* kzCaptureFailure(void);

#ifdef __cplusplus
}
#endif

#endif
