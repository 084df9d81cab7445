#include "kzlib/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kzlib {

bool writableDescriptor(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
#ifdef O_PATH
  if (flags & O_PATH) return false;
#endif
  return (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
}

int createCaptureFile(const char* path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) {
    const int saved = errno;  // the capture's reason outlives the close
    close(fd_);
    errno = saved;
  }
}

}  // namespace kzlib
