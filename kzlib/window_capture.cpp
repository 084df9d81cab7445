// The window layer: a window, or the whole screen for none, through its device context.
#include <cerrno>

#include "kzlib/descriptor.h"
#include "kzlib/device_context.h"
#include "kzlib/guard.h"

extern "C" int SaveDIBFromHWNDToFileEx(kz_window window, int fd) {
  return kzlib::guarded(0, [&] {
    if (!kzlib::writableDescriptor(fd)) {
      errno = EBADF;
      return 0;
    }
    const kzlib::DCHandle dc(kzGetDC(window));
    if (!dc) return 0;
    return SaveDIBFromDCToBMPFileEx(dc.get(), 0, 0, dc->width, dc->height, fd);
  });
}
