/*
 * Allocates the shared memory the compositor copies a capture into: a memfd of stride × height
 * bytes, mapped read-write here and wrapped in a wl_buffer of the given format and size. make
 * calls reset first, so one ShmBuffer can be made again for each capture.
 */
#include "kzlib/wayland_shm_buffer.h"

#include <unistd.h>
#include <sys/mman.h>
#include <wayland-client-protocol.h>

#include <cerrno>

#include "kzlib/capture_failure.h"

namespace kzlib {
namespace {

// A compositor could announce any size; a 16K output is the most we hold.
constexpr std::size_t kMaxOutputBytes = std::size_t{16384} * 16384 * 4;

} // namespace

bool ShmBuffer::make(wl_shm* shm, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
    reset();
    // The product is computed in size_t, not uint32_t: stride 7680 and height 2160 give 16,588,800
    // bytes.
    const std::size_t bytes = std::size_t{stride} * height;
    // The stride has to cover four bytes per pixel: a picture 1920 pixels wide needs a stride of
    // at least 7680.
    if (bytes == 0 || bytes > kMaxOutputBytes || stride < std::size_t{width} * 4)
        return fail(EOVERFLOW, "the compositor offered an output picture of an unusable size");
    fd_ = memfd_create("glasspane-screencopy", MFD_CLOEXEC);
    // ftruncate gives the new memfd its size; without it the mapping would have nothing behind it.
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(bytes)) != 0) return fail(errno, "no shared memory for a capture");
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (mapped == MAP_FAILED) return fail(errno, "no shared memory for a capture");
    data_ = static_cast<uint8_t*>(mapped);
    bytes_ = bytes;
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd_, static_cast<int32_t>(bytes));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                        static_cast<int32_t>(stride), format);
    // The buffer keeps the pool's memory alive on its own, so the pool can go as soon as the
    // buffer exists.
    wl_shm_pool_destroy(pool);
    format_ = format;
    width_ = width;
    height_ = height;
    stride_ = stride;
    return true;
}

void ShmBuffer::reset() {
    // The wl_buffer goes first, then the mapping, then the descriptor.
    if (buffer_) wl_buffer_destroy(buffer_);
    if (data_) munmap(data_, bytes_);
    if (fd_ >= 0) close(fd_);
    buffer_ = nullptr;
    data_ = nullptr;
    fd_ = -1;
}

} // namespace kzlib
