#include "platform/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

FileReplacement::FileReplacement(std::string path) : path_(std::move(path)) {}

FileReplacement::~FileReplacement() {
    if (temporary_.empty() || committed_) return;
    const int error = errno;
    file_.reset();
    ::unlink(temporary_.c_str());
    errno = error;
}

bool FileReplacement::Open() {
    const size_t slash = path_.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    std::string temporary = path_.substr(0, nameAt) + "." + path_.substr(nameAt) + ".XXXXXX";
    file_.reset(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file_) return false;
    temporary_ = std::move(temporary);
    struct stat earlier {};
    ::fchmod(file_.get(), ::stat(path_.c_str(), &earlier) == 0 ? earlier.st_mode & 07777 : 0644);
    return true;
}

bool FileReplacement::Commit() {
    if (!file_ || ::close(file_.release()) != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0) return false;
    committed_ = true;
    return true;
}

} // namespace platform
