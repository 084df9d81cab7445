#include "kzlib/shm_segment.h"

#include <unistd.h>
#include <sys/mman.h>
#include <xcb/shm.h>

#include <cerrno>
#include <utility>

namespace kzlib {

ShmSegment::ShmSegment(ShmSegment&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      id_(std::exchange(other.id_, 0)) {}

ShmSegment& ShmSegment::operator=(ShmSegment&& other) noexcept {
    if (this != &other) {
        detach();
        connection_ = std::exchange(other.connection_, nullptr);
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

ShmSegment::~ShmSegment() {
    // No request here: the destructor may run in a forked child or at exit, and
    // the server drops a client's segments when its connection closes anyway.
    if (base_) munmap(base_, size_);
}

void ShmSegment::detach() {
    if (!base_) return;
    xcb_shm_detach(connection_, id_);
    munmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
}

void ShmSegment::abandon() {
    if (base_) munmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
}

ShmSegment ShmSegment::attach(xcb_connection_t* connection, std::size_t bytes, xcb_void_cookie_t& attached) {
    ShmSegment segment;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = (bytes + page - 1) / page * page;
    const int fd = memfd_create("kzlib-capture", MFD_CLOEXEC);
    if (fd < 0) return segment;
    void* base = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0)
        base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return segment;
    }
    segment.connection_ = connection;
    segment.base_ = base;
    segment.size_ = size;
    segment.id_ = xcb_generate_id(connection);
    // XCB sends the descriptor and closes it; the mapping keeps the memory alive.
    attached = xcb_shm_attach_fd_checked(connection, segment.id_, fd, 0);
    return segment;
}

} // namespace kzlib
