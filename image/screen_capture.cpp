#include "image/screen_capture.h"
#include "image/bmp_capture.h"
#include "image/picture.h"
#include "image/workspace.h"

#include <cerrno>

namespace glasspane::image {

bool CaptureScreen(Picture& picture, Workspace& workspace) {
    const CapturedBmp bmp = CaptureScreenBmp(workspace.capture);
    if (!bmp.bytes) return false;
    if (!picture.AdoptBmp(bmp.bytes, bmp.size)) {
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace glasspane::image
