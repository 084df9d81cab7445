#include "image/screen_capture.h"
#include "image/picture.h"
#include "image/workspace.h"
#include "kzlib/kzlib.h"

#include <cerrno>
#include <new>

namespace glasspane::image {

namespace {

// A BMP file's pixels start 54 bytes in (a palette adds a multiple of 4):
// two bytes ahead of the file keep them 4-byte aligned, as pixels of 32
// bits want to be.
constexpr size_t kLead = 2;

void* ReserveCapture(void* buffer, size_t bytes) {
    ByteBuffer& into = *static_cast<ByteBuffer*>(buffer);
    into.clear();
    try {
        return into.Extend(kLead + bytes) + kLead;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

bool CaptureScreen(Picture& picture, Workspace& workspace) {
    errno = 0;
    if (!SaveDIBFromHWNDToMemory(0, ReserveCapture, &workspace.capture)) {
        if (errno == 0) errno = EIO;
        return false;
    }
    if (!picture.AdoptBmp(workspace.capture.data() + kLead, workspace.capture.size() - kLead)) {
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace glasspane::image
