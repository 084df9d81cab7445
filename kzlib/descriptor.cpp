/*
 * Checks caller descriptors for write access and opens the files that path variants write.
 * CaptureFile::open keeps an existing file open and locked, returns devices and pipes as they are,
 * and sends regular or missing files through a FileReplacement. commit must follow the writes and
 * finishes whichever of the two was chosen.
 */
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

CaptureFile::CaptureFile(const char* path) : path_(path) {}

int CaptureFile::open() {
    if (!path_) {
        errno = EINVAL;
        return -1;
    }
    existing_.reset(::open(path_, O_RDWR | O_CLOEXEC));
    if (existing_) {
        // File systems without locks still get their file.
        if (flock(existing_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            existing_.reset();
            errno = EBUSY;
            return -1;
        }
        struct stat info {};
        if (fstat(existing_.get(), &info) != 0) return -1;
        if (!S_ISREG(info.st_mode)) return existing_.get();
    } else if (errno != ENOENT) {
        return -1; // not ours to replace: read-only, a folder, ...
    }
    replacement_.emplace(path_, 0666);
    return replacement_->Open() ? replacement_->Fd() : -1;
}

bool CaptureFile::commit() {
    if (replacement_) return replacement_->Commit();
    // Some write errors only show when the file is closed.
    return ::close(existing_.release()) == 0;
}

bool Destination::usable() const { return inMemory() || writableDescriptor(fd); }

} // namespace kzlib
