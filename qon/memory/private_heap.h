#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <unordered_set>
#include <vector>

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

// A block given back while its heap's lock is taken once for many blocks.
// The heap clears `p` of each block it took back.
struct released_block {
    void* p;
    std::size_t bytes;
};

// A growable pooled heap whose whole content is released with the object.
// Blocks up to kLargestPooled bytes are carved from large slabs and recycled
// through one free list per size class, so a block costs no per-block
// header; larger blocks are tracked one by one and given back individually.
//
// While nothing of a size class waits for reuse, each thread carves small
// blocks from a run of its own that it takes from the heap under the lock,
// so building a tree locks once per run rather than once per block. A run
// left by a thread that ends is only reclaimed with the heap.
class private_heap {
public:
    static constexpr std::size_t kLargestPooled = 16 * 1024 + 512;
    // Heaps that exist at the same time must use different run slots.
    static constexpr unsigned kRunSlots = 4;

    private_heap(std::size_t initialBytes, unsigned runSlot);
    ~private_heap();
    private_heap(const private_heap&) = delete;
    private_heap& operator=(const private_heap&) = delete;

    void* allocate(std::size_t bytes);
    // False, and nothing done, when p did not come from this heap: a block
    // taken from general memory before the heap existed goes back there.
    bool deallocate(void* p, std::size_t bytes) noexcept;
    // Takes back, under one lock, every block of `blocks` that came from
    // this heap.
    void deallocate_many(released_block* blocks, std::size_t count) noexcept;

    struct slab {
        char* begin;
        std::size_t bytes;
    };

private:
    struct free_block {
        free_block* next;
    };

    static constexpr std::size_t kSmallStep = 16;
    static constexpr std::size_t kSmallLimit = 512;
    static constexpr std::size_t kLargeStep = 64;
    static constexpr std::size_t kClasses = kSmallLimit / kSmallStep + kLargestPooled / kLargeStep;
    static constexpr std::size_t kRunBytes = 64 * 1024;
    static constexpr std::size_t kLargestFromRun = kRunBytes / 16;

    static std::size_t class_of(std::size_t bytes);
    static std::size_t class_size(std::size_t cls);
    [[gnu::noinline]] void* allocate_slow(std::size_t bytes);
    void* carve(std::size_t size);
    void* allocate_locked(std::size_t cls);
    void* allocate_from_run(std::size_t size);
    // With the lock held; a large block taken back is left in `large` for
    // the caller to free.
    bool deallocate_locked(void* p, std::size_t bytes, void*& large) noexcept;
    // Blocks mostly come back in the order they were carved: the slab of the
    // last one is the first guess.
    bool owns_pooled(const void* p) const noexcept {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        if (at - reinterpret_cast<std::uintptr_t>(lastOwner_.begin) < lastOwner_.bytes) return true;
        return owns_pooled_search(p);
    }
    bool owns_pooled_search(const void* p) const noexcept;

    const std::uint64_t id_;
    const unsigned runSlot_;
    spin_lock lock_;
    // Read without the lock only as a hint whether the class has blocks to reuse.
    std::atomic<free_block*> free_[kClasses] = {};
    char* cursor_ = nullptr;
    char* end_ = nullptr;
    std::vector<slab> slabs_;            // by address
    mutable slab lastOwner_{nullptr, 0}; // the slab of the last block taken back
    std::size_t nextSlab_;
    std::unordered_set<void*> large_;
};

} // namespace qon::detail
