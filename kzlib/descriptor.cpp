#include "kzlib/descriptor.h"
#include "kzlib/destination.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/stat.h>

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
    // Not shared while it is written: a second capture to the same file fails
    // instead of interleaving with the first, and only the holder truncates it.
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // File systems without locks still get their file.
    const bool inUse = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct stat info {};
    // Only regular files are emptied; a device or pipe is written as it is.
    if (inUse || fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0)) {
        const int reason = inUse ? EBUSY : errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

bool Descriptor::close() {
    const int fd = fd_;
    fd_ = -1; // released by the kernel even when close fails
    return fd < 0 || ::close(fd) == 0;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) {
        const int saved = errno; // the capture's reason outlives the close
        close();
        errno = saved;
    }
}

bool Destination::usable() const { return inMemory() || writableDescriptor(fd); }

} // namespace kzlib
