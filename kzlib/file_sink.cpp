/*
 * Collects iovec pieces and sends them on flush, through writev to a descriptor or by memcpy into
 * a fixed block of memory. add() references the caller's bytes, addZeros() points at one static
 * zero block again and again, and stage() hands out room in the shared staging buffer that the
 * piece list then references. flush() empties both the list and the staging offset. Once a write
 * fails, the sink stays failed and drops every later piece.
 */
#include "kzlib/file_sink.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace kzlib {

namespace {

// A full list is flushed before another piece goes in, since writev takes at most IOV_MAX pieces.
constexpr std::size_t kMaxPieces = IOV_MAX;
constexpr std::size_t kZeroBlock = 4096;
constexpr std::size_t kStagingBytes = 256 * 1024;
// Zero padding is added as references to this block, at most 4096 bytes per piece: 10000 bytes
// become pieces of 4096, 4096 and 1808.
const uint8_t zeros[kZeroBlock] = {};

} // namespace

FileSink::FileSink(int fd, std::vector<uint8_t>& staging) : fd_(fd), staging_(staging) { pieces_.reserve(kMaxPieces); }

FileSink::FileSink(uint8_t* memory, std::size_t capacity, std::vector<uint8_t>& staging)
    : memory_(memory), capacity_(capacity), staging_(staging) {
    pieces_.reserve(kMaxPieces);
}

void FileSink::add(const void* data, std::size_t bytes) {
    if (failed_ || bytes == 0) return;
    if (pieces_.size() == kMaxPieces) flush();
    pieces_.push_back(iovec{const_cast<void*>(data), bytes});
}

void FileSink::addZeros(std::size_t bytes) {
    while (bytes > 0 && !failed_) {
        const std::size_t piece = std::min(bytes, kZeroBlock);
        add(zeros, piece);
        bytes -= piece;
    }
}

uint8_t* FileSink::stage(std::size_t bytes) {
    // Flushing first keeps pieces from pointing into memory that is reused or moved.
    if (pieces_.size() == kMaxPieces || staging_.size() - staged_ < bytes) flush();
    // Growing only happens when staging_.size() < bytes, which already forced the flush above and
    // set staged_ to 0, so no piece points into the old storage. The floor of 256 KiB keeps small
    // stages from resizing often.
    if (staging_.size() < bytes) staging_.resize(std::max(bytes, kStagingBytes));
    uint8_t* at = staging_.data() + staged_;
    staged_ += bytes;
    // A failed sink still hands out room for the caller to write into, but keeps no piece for it.
    if (!failed_ && bytes > 0) pieces_.push_back(iovec{at, bytes});
    return at;
}

bool FileSink::flush() {
    if (!failed_ && !pieces_.empty()) failed_ = !(memory_ ? copyAll() : writeAll());
    pieces_.clear();
    staged_ = 0;
    return !failed_;
}

bool FileSink::copyAll() {
    for (const iovec& piece : pieces_) {
        // A piece longer than the remaining room fails the whole copy; pieces already copied stay
        // in memory.
        if (piece.iov_len > capacity_) {
            errno = EOVERFLOW;
            return false;
        }
        std::memcpy(memory_, piece.iov_base, piece.iov_len);
        memory_ += piece.iov_len;
        capacity_ -= piece.iov_len;
    }
    return true;
}

bool FileSink::writeAll() {
    iovec* next = pieces_.data();
    std::size_t left = pieces_.size();
    while (left > 0) {
        // `left` never exceeds IOV_MAX, so the cast to int cannot overflow.
        const ssize_t written = writev(fd_, next, static_cast<int>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        // A short write: skip what went out and go on with the rest.
        auto done = static_cast<std::size_t>(written);
        // Example: pieces of 10 and 20 bytes with 15 written skip the first, leave done at 5, and
        // resume the second at its sixth byte with 15 bytes to go.
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<uint8_t*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

} // namespace kzlib
