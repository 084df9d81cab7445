#pragma once

#include <cstddef>
#include <memory_resource>
#include <mutex>

namespace qon::detail {

// A growable pooled heap whose whole content is released with the object.
// Small blocks come from size-class pools carved out of large buffers; larger
// blocks are tracked one by one so that they can be given back individually.
class private_heap {
public:
    explicit private_heap(std::size_t initialBytes);
    ~private_heap();
    private_heap(const private_heap&) = delete;
    private_heap& operator=(const private_heap&) = delete;

    void* allocate(std::size_t bytes);
    void deallocate(void* p, std::size_t bytes) noexcept;

private:
    struct large_block;

    std::mutex mutex_;
    std::pmr::monotonic_buffer_resource buffers_;
    std::pmr::unsynchronized_pool_resource pools_;
    large_block* large_ = nullptr;
};

} // namespace qon::detail
