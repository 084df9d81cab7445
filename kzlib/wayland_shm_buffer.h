// A wl_buffer over a memfd of our own, into which the compositor copies an
// output's picture; kept from one copy to the next while its size fits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kzlib/frame_writer.h"

struct wl_buffer;
struct wl_shm;

namespace kzlib {

class ShmBuffer final {
public:
    ShmBuffer() = default;
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;
    ~ShmBuffer() { reset(); }

    bool fits(uint32_t format, uint32_t width, uint32_t height, uint32_t stride) const {
        return buffer_ && format == format_ && width == width_ && height == height_ && stride == stride_;
    }
    // False (errno, failure reason) for a size we do not hold or no memory.
    bool make(wl_shm* shm, uint32_t format, uint32_t width, uint32_t height, uint32_t stride);
    void reset();

    wl_buffer* buffer() const { return buffer_; }
    FrameView view() const { return {data_, width_, height_, stride_}; }
    uint32_t format() const { return format_; }
    // What the last copy into it said of its rows.
    bool yInverted = false;

private:
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
    wl_buffer* buffer_ = nullptr;
    uint32_t format_ = 0, width_ = 0, height_ = 0, stride_ = 0;
};

} // namespace kzlib
