// A shared-memory segment attached to the X server, so that the server writes
// images straight into our address space.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

namespace kzlib {

class ShmSegment final {
public:
    ShmSegment() = default;
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;
    ShmSegment(ShmSegment&& other) noexcept;
    ShmSegment& operator=(ShmSegment&& other) noexcept;
    ~ShmSegment();

    // Maps `bytes` (rounded up to pages) and asks the server to attach them;
    // `attached` tells later whether it did (see abandon). Returns an empty
    // segment when the memory cannot be had; errno tells why.
    static ShmSegment attach(xcb_connection_t* connection, std::size_t bytes, xcb_void_cookie_t& attached);

    bool valid() const { return base_ != nullptr; }
    uint32_t id() const { return id_; }
    std::size_t size() const { return size_; }
    const uint8_t* data() const { return static_cast<const uint8_t*>(base_); }

    // Asks the server to let go of it (the mapping goes with the object).
    void detach();
    // Lets go of a segment the server refused to attach.
    void abandon();

private:
    xcb_connection_t* connection_ = nullptr;
    void* base_ = nullptr;
    std::size_t size_ = 0;
    uint32_t id_ = 0;
};

} // namespace kzlib
