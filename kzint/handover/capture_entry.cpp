// The entry of the capture module, which the program loads only when it
// writes the screen itself (no tray instance to hand the action to).
#include "kzint/handover/direct_capture.h"

#include <cerrno>
#include <cstddef>

extern "C" __attribute__((visibility("default"))) int kzint_capture_screen_to_png(const kzhook::HookSettings* settings,
                                                                                  const char* output, char* path,
                                                                                  size_t pathSize) {
    try {
        const auto written = kzint::CaptureScreenToPngFile(*settings, output ? output : "");
        if (!written) return 0;
        if (written->size() >= pathSize) {
            errno = ENAMETOOLONG;
            return 0;
        }
        written->copy(path, pathSize);
        path[written->size()] = '\0';
        return 1;
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}
