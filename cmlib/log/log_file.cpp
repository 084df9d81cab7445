#include "cmlib/log/log_file.h"
#include "platform/write_all.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace cmlib {

namespace {

using steady = std::chrono::steady_clock;

platform::UniqueFd OpenOwnerOnly(const std::string& path, int moreFlags = 0) {
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | moreFlags, 0600));
    struct stat status;
    // A file left by an earlier version may be readable by others.
    if (fd && ::fstat(fd.get(), &status) == 0 && (status.st_mode & 077) != 0) ::fchmod(fd.get(), 0600);
    return fd;
}

// The holder is another of our processes writing one line; a stopped one
// must not stop this one's logging for good.
bool LockBefore(int fd, steady::time_point deadline) {
    for (auto pause = std::chrono::microseconds(20);; pause = std::min(pause * 2, std::chrono::microseconds(1000))) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (steady::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
    }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Unlocks whatever file the owner holds when the line is done, also when a
// rotation has swapped it.
class unlock_at_end {
public:
    explicit unlock_at_end(const platform::UniqueFd& fd) noexcept : fd_(fd) {}
    ~unlock_at_end() {
        if (fd_) ::flock(fd_.get(), LOCK_UN);
    }
    unlock_at_end(const unlock_at_end&) = delete;
    unlock_at_end& operator=(const unlock_at_end&) = delete;

private:
    const platform::UniqueFd& fd_;
};

} // namespace

void log_file::Configure(std::string path, uint64_t capBytes, uint32_t keptFiles, header_function header) {
    fd_.reset();
    path_ = std::move(path);
    capBytes_ = capBytes;
    keptFiles_ = keptFiles;
    header_ = std::move(header);
}

bool log_file::Append(std::string_view text) {
    uint64_t size = 0;
    if (path_.empty() || !LockCurrent(size)) return false;
    unlock_at_end unlock(fd_);
    // A line longer than the cap still goes into a file of its own.
    if (size > 0 && size + text.size() > capBytes_ && !Rotate()) return false;
    return platform::WriteAll(fd_.get(), text.data(), text.size());
}

// Leaves fd_ open and locked on the file that is at path_ now; size is its
// size. A process writing fast may rotate again and again while this one
// waits: only the time limits the tries.
bool log_file::LockCurrent(uint64_t& size) {
    const auto deadline = steady::now() + std::chrono::milliseconds(kLockWaitMs);
    for (;;) {
        if (!fd_) fd_ = OpenOwnerOnly(path_);
        if (!fd_) return false;
        if (!LockBefore(fd_.get(), deadline)) return false;
        struct stat own, named;
        if (::fstat(fd_.get(), &own) == 0 && ::stat(path_.c_str(), &named) == 0 && SameFile(own, named)) {
            size = uint64_t(own.st_size);
            return true;
        }
        fd_.reset(); // rotated or removed meanwhile; closing drops the lock
    }
}

std::string log_file::Numbered(uint32_t n) const { return path_ + "." + std::to_string(n); }

// Under the lock of the full file, so no other process rotates at the same
// time. The new file is made ready (locked, header written) under another
// name and swapped in at once: a process opening the path meets either the
// full file, which it finds replaced once it gets its lock, or the new one,
// which it can't write before the header.
bool log_file::Rotate() {
    const std::string next = path_ + ".new";
    // Left over from a rotation that failed half-way, if it exists.
    platform::UniqueFd fresh = OpenOwnerOnly(next, O_TRUNC);
    if (!fresh || !LockBefore(fresh.get(), steady::now() + std::chrono::milliseconds(kLockWaitMs))) return false;
    std::string header = header_ ? header_() : std::string();
    if (!platform::WriteAll(fresh.get(), header.data(), header.size())) return false;

    for (uint32_t n = keptFiles_; n > 1; --n) ::rename(Numbered(n - 1).c_str(), Numbered(n).c_str());
    if (::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) {
        // next now names the full file.
        if (keptFiles_ > 0)
            ::rename(next.c_str(), Numbered(1).c_str());
        else
            ::unlink(next.c_str());
    } else {
        // No exchange on this file system: a process that makes the path in
        // the moment between the two renames loses its line.
        if (keptFiles_ > 0) ::rename(path_.c_str(), Numbered(1).c_str());
        if (::rename(next.c_str(), path_.c_str()) != 0) return false;
    }
    fd_ = std::move(fresh); // closing the full file drops its lock
    return true;
}

} // namespace cmlib
