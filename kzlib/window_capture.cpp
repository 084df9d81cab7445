// The window layer: a window, or the whole screen for none, through its device context.
#include <cerrno>

#include "kzlib/capture_failure.h"
#include "kzlib/dc_capture.h"
#include "kzlib/device_context.h"
#include "kzlib/guard.h"
#include "kzlib/screen_source.h"

namespace kzlib {
namespace {

int saveWindow(kz_window window, const Destination& to) {
    if (!to.usable()) {
        errno = EBADF;
        return 0;
    }
    clearFailure();
    if (window == 0) return chosenSource().save({}, to) ? 1 : 0;
    const DCHandle dc(kzGetDC(window));
    if (!dc) return 0;
    return saveRectangle(dc.get(), 0, 0, dc->width, dc->height, to);
}

} // namespace
} // namespace kzlib

extern "C" int SaveDIBFromHWNDToFileEx(kz_window window, int fd) {
    return kzlib::guarded(0, [&] { return kzlib::saveWindow(window, kzlib::Destination::descriptor(fd)); });
}

extern "C" int SaveScreenToMemory(const char* output, kz_reserve reserve, void* context) {
    return kzlib::guarded(0, [&] {
        kzlib::clearFailure();
        if (!reserve) {
            errno = EINVAL;
            return 0;
        }
        return kzlib::chosenSource().save(output ? output : "", kzlib::Destination::memory(reserve, context)) ? 1 : 0;
    });
}

extern "C" int SavePickedWindowToMemory(kz_reserve reserve, void* context) {
    return kzlib::guarded(0, [&] {
        kzlib::clearFailure();
        if (!reserve) {
            errno = EINVAL;
            return 0;
        }
        return kzlib::savePickedWindow(kzlib::Destination::memory(reserve, context)) ? 1 : 0;
    });
}

extern "C" int SaveDIBFromHWNDToMemory(kz_window window, kz_reserve reserve, void* context) {
    return kzlib::guarded(0, [&] {
        if (!reserve) {
            errno = EINVAL;
            return 0;
        }
        return kzlib::saveWindow(window, kzlib::Destination::memory(reserve, context));
    });
}
