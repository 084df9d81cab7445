/*
 * Implements a file IStream over a POSIX descriptor. Reads and writes use pread and pwrite at the
 * stream's own position_, which transfer advances, so the descriptor's file offset is never used.
 * Seek asks fstat for the current size each time, so seeking from the end follows the file as it
 * grows. The descriptor is closed when the last reference is released.
 */
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "qon/streams/refcounted.h"
#include "qon/streams/seek.h"
#include "qon/streams/system_stream.h"

namespace qon {

namespace {

class file_stream final : public detail::refcounted<IStream> {
public:
    explicit file_stream(int fd) : fd_(fd) {}

    bool Read(void* data, unsigned long len, unsigned long* done) override {
        return transfer(len, done, [&](unsigned long at, unsigned long n) {
            return ::pread(fd_, static_cast<char*>(data) + at, n, static_cast<off_t>(position_));
        });
    }

    bool Write(const void* data, unsigned long len, unsigned long* done) override {
        return transfer(len, done, [&](unsigned long at, unsigned long n) {
            return ::pwrite(fd_, static_cast<const char*>(data) + at, n, static_cast<off_t>(position_));
        });
    }

    bool Seek(std::int64_t move, seek_origin origin, std::uint64_t* newPosition) override {
        stream_statistics s;
        if (!Stat(&s)) return false;
        // Seeking past the end is allowed; only positions before the start fail.
        return detail::seek_position(position_, s.size, move, origin, newPosition);
    }

    bool Stat(stream_statistics* statistics) override {
        struct stat st;
        if (!statistics || ::fstat(fd_, &st) != 0) return false;
        statistics->size = static_cast<std::uint64_t>(st.st_size);
        return true;
    }

private:
    ~file_stream() override { ::close(fd_); }

    // Repeats a partial read or write until len bytes moved, the end of the
    // file, or an error.
    template <class Op>
    bool transfer(unsigned long len, unsigned long* done, Op op) {
        unsigned long moved = 0;
        bool ok = true;
        while (moved < len) {
            const ssize_t n = op(moved, len - moved);
            // An interrupted call is retried. Zero bytes moved means end of file and ends the loop
            // with success.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            moved += static_cast<unsigned long>(n);
            position_ += static_cast<std::uint64_t>(n);
        }
        // After an error, done still reports the bytes moved before it.
        if (done) *done = moved;
        return ok;
    }

    int fd_;
    std::uint64_t position_ = 0;
};

} // namespace

IStream* CreateFileStream(const char* path, file_stream_mode mode) {
    if (!path) return nullptr;
    const int flags = mode == file_stream_mode::read ? O_RDONLY : (O_RDWR | O_CREAT | O_TRUNC);
    // For a newly created file, 0666 is reduced by the process umask.
    const int fd = ::open(path, flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    IStream* s = new (std::nothrow) file_stream(fd);
    // A failed allocation closes the descriptor, so nothing is left open when the result is null.
    // A new stream starts with one reference, owned by the caller.
    if (!s) ::close(fd);
    return s;
}

} // namespace qon
