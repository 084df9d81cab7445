#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace qon::detail {

// Heap operations take a few nanoseconds, far less than a mutex round trip;
// a waiter that finds the lock taken yields instead of spinning hard.
class spin_lock {
public:
    void lock() noexcept {
        while (flag_.exchange(true, std::memory_order_acquire)) {
            while (flag_.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
    }
    void unlock() noexcept { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> flag_{false};
};

// A growable pooled heap whose whole content is released with the object.
// Blocks up to kLargestPooled bytes are carved from large slabs and recycled
// through one free list per size class, so a block costs no per-block
// header; larger blocks are tracked one by one and given back individually.
class private_heap {
public:
    static constexpr std::size_t kLargestPooled = 16 * 1024 + 512;

    explicit private_heap(std::size_t initialBytes);
    ~private_heap();
    private_heap(const private_heap&) = delete;
    private_heap& operator=(const private_heap&) = delete;

    void* allocate(std::size_t bytes);
    void deallocate(void* p, std::size_t bytes) noexcept;

private:
    struct free_block {
        free_block* next;
    };
    struct slab;
    struct large_block;

    static constexpr std::size_t kSmallStep = 16;
    static constexpr std::size_t kSmallLimit = 512;
    static constexpr std::size_t kLargeStep = 512;
    static constexpr std::size_t kClasses = kSmallLimit / kSmallStep + kLargestPooled / kLargeStep;

    static std::size_t class_of(std::size_t bytes);
    static std::size_t class_size(std::size_t cls);
    void* carve(std::size_t size);

    spin_lock lock_;
    free_block* free_[kClasses] = {};
    char* cursor_ = nullptr;
    char* end_ = nullptr;
    slab* slabs_ = nullptr;
    std::size_t nextSlab_;
    large_block* large_ = nullptr;
};

} // namespace qon::detail
