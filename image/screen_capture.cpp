/*
 * Captures the screen, a watched screen, a window or a picked window into workspace.capture
 * through kzlib. The picture then adopts that BMP in place, so the workspace must outlive the
 * picture. Each capture clears errno first, and a failure leaves errno set.
 */
#include "image/screen_capture.h"
#include "image/bmp_capture.h"
#include "image/picture.h"
#include "image/workspace.h"
#include "kzlib/kzlib.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace glasspane::image {

namespace {

// Lets the picture use the BMP a capture left in workspace.capture.
bool AdoptCapture(bool captured, Picture& picture, Workspace& workspace) {
    // If the capture failed without setting errno, EIO stands in so callers always have a reason.
    if (!captured) {
        if (errno == 0) errno = EIO;
        return false;
    }
    const CapturedBmp bmp = CapturedIn(workspace.capture);
    if (!picture.AdoptBmp(bmp.bytes, bmp.size)) {
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace

bool CaptureScreen(Picture& picture, Workspace& workspace, std::string_view output) {
    // errno is cleared so that AdoptCapture can tell whether the capture set it.
    errno = 0;
    const std::string name(output);
    return AdoptCapture(SaveScreenToMemory(name.c_str(), ReserveAligned, &workspace.capture) != 0, picture, workspace);
}

bool CaptureWatchedScreen(Picture& picture, Workspace& workspace, kz_screen_watch& watch) {
    errno = 0;
    return AdoptCapture(kzScreenWatchSave(&watch, ReserveAligned, &workspace.capture) != 0, picture, workspace);
}

bool CaptureWindow(Picture& picture, Workspace& workspace, uint32_t window) {
    errno = 0;
    return AdoptCapture(SaveDIBFromHWNDToMemory(window, ReserveAligned, &workspace.capture) != 0, picture, workspace);
}

bool CapturePickedWindow(Picture& picture, Workspace& workspace) {
    errno = 0;
    return AdoptCapture(SavePickedWindowToMemory(ReserveAligned, &workspace.capture) != 0, picture, workspace);
}

std::string CaptureFailureText(int error) {
    const std::string reason = kzCaptureFailure();
    // The capture library's own failure reason takes precedence; strerror is only a fallback.
    return reason.empty() ? std::strerror(error) : reason;
}

} // namespace glasspane::image
