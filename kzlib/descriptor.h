// Files the captures are written to.
#pragma once

#include "platform/file_replacement.h"
#include "platform/unique_fd.h"

#include <optional>

namespace kzlib {

// True when `fd` is open and may be written.
bool writableDescriptor(int fd);

// The file a path variant writes. A regular file gets the capture only once
// it is complete and on disk (a temporary file beside it is renamed over
// it), so a capture that fails leaves an earlier file as it was; a device or
// a pipe is written as it is. An existing file is locked against other
// captures until the capture ends.
class CaptureFile final {
public:
    explicit CaptureFile(const char* path);
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Where to write; -1 with errno on failure (EBUSY: another capture holds
    // the file).
    int open();
    // Makes what was written the file's content; false with errno set (a
    // write that failed only when the data left the cache, as on NFS).
    bool commit();

private:
    const char* path_;
    platform::UniqueFd existing_; // the file as it was, locked
    std::optional<platform::FileReplacement> replacement_;
};

} // namespace kzlib
