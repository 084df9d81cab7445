#include "qon/memory/private_heap.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>

namespace qon::detail {

namespace {
constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kMaxSlab = 64u << 20;
constexpr std::size_t kHugePage = 2u << 20;

// Large slabs are aligned to huge pages and offered to the kernel as such:
// building a big tree then takes one page fault per 2 MiB instead of one per
// 4 KiB, and faults are what fresh memory costs most.
void* new_slab(std::size_t bytes) {
    void* p = nullptr;
    if (bytes >= 2 * kHugePage) {
        if (posix_memalign(&p, kHugePage, bytes) != 0) throw std::bad_alloc();
        madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
        return p;
    }
    p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return p;
}
} // namespace

namespace {
std::atomic<std::uint64_t> g_nextHeapId{1};

// The run a thread carves from, per run slot; owner tells which heap it
// belongs to, so a run of a destroyed heap is never used again.
struct thread_run {
    std::uint64_t owner = 0;
    char* cursor = nullptr;
    char* end = nullptr;
};
// Initial-exec: the general model costs a library call per access, and the
// few bytes fit the static space kept for libraries loaded later.
[[gnu::tls_model("initial-exec")]] thread_local thread_run t_runs[private_heap::kRunSlots];
bool by_address(const private_heap::slab& a, const private_heap::slab& b) {
    return std::less<const char*>()(a.begin, b.begin);
}
} // namespace

private_heap::private_heap(std::size_t initialBytes, unsigned runSlot)
    : id_(g_nextHeapId.fetch_add(1)),
      runSlot_(runSlot % kRunSlots),
      nextSlab_(initialBytes < 4096 ? 4096 : initialBytes) {}

private_heap::~private_heap() {
    for (const slab& s : slabs_) std::free(s.begin);
    for (void* b : large_) std::free(b);
}

std::size_t private_heap::class_of(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes <= kSmallLimit) return (bytes - 1) / kSmallStep;
    return kSmallLimit / kSmallStep + (bytes - kSmallLimit - 1) / kLargeStep;
}

std::size_t private_heap::class_size(std::size_t cls) {
    constexpr std::size_t smallClasses = kSmallLimit / kSmallStep;
    if (cls < smallClasses) return (cls + 1) * kSmallStep;
    return kSmallLimit + (cls - smallClasses + 1) * kLargeStep;
}

void* private_heap::carve(std::size_t size) {
    if (static_cast<std::size_t>(end_ - cursor_) < size) {
        // A new slab; the unused tail of the old one is simply left.
        std::size_t bytes = nextSlab_;
        while (bytes < size) bytes *= 2;
        char* begin = static_cast<char*>(new_slab(bytes));
        const slab fresh{begin, bytes};
        try {
            slabs_.insert(std::upper_bound(slabs_.begin(), slabs_.end(), fresh, by_address), fresh);
        } catch (...) {
            std::free(begin);
            throw;
        }
        cursor_ = begin;
        end_ = begin + bytes;
        if (nextSlab_ < kMaxSlab) nextSlab_ *= 2;
    }
    void* p = cursor_;
    cursor_ += size;
    return p;
}

void* private_heap::allocate(std::size_t bytes) {
    // The common case, a small block while its class has nothing to reuse,
    // is a few instructions on this thread's run.
    if (bytes <= kLargestFromRun && bytes != 0) {
        const std::size_t cls = class_of(bytes);
        if (!free_[cls].load(std::memory_order_relaxed)) {
            thread_run& run = t_runs[runSlot_];
            const std::size_t size = class_size(cls);
            if (run.owner == id_ && static_cast<std::size_t>(run.end - run.cursor) >= size) {
                void* p = run.cursor;
                run.cursor += size;
                return p;
            }
        }
    }
    return allocate_slow(bytes);
}

void* private_heap::allocate_slow(std::size_t bytes) {
    if (bytes > kLargestPooled) {
        void* b = std::malloc(bytes);
        if (!b) throw std::bad_alloc();
        try {
            std::lock_guard lock(lock_);
            large_.insert(b);
        } catch (...) {
            std::free(b);
            throw;
        }
        return b;
    }
    const std::size_t cls = class_of(bytes);
    const std::size_t size = class_size(cls);
    if (size <= kLargestFromRun && !free_[cls].load(std::memory_order_relaxed)) return allocate_from_run(size);
    return allocate_locked(cls);
}

void* private_heap::allocate_locked(std::size_t cls) {
    std::lock_guard lock(lock_);
    if (free_block* f = free_[cls].load(std::memory_order_relaxed)) {
        free_[cls].store(f->next, std::memory_order_relaxed);
        return f;
    }
    return carve(class_size(cls));
}

void* private_heap::allocate_from_run(std::size_t size) {
    thread_run& run = t_runs[runSlot_];
    if (run.owner == id_ && static_cast<std::size_t>(run.end - run.cursor) >= size) {
        void* p = run.cursor;
        run.cursor += size;
        return p;
    }
    char* fresh;
    {
        std::lock_guard lock(lock_);
        fresh = static_cast<char*>(carve(kRunBytes));
    }
    run = {id_, fresh + size, fresh + kRunBytes};
    return fresh;
}

bool private_heap::deallocate(void* p, std::size_t bytes) noexcept {
    if (!p) return true;
    void* large = nullptr;
    bool owned;
    {
        std::lock_guard lock(lock_);
        owned = deallocate_locked(p, bytes, large);
    }
    std::free(large);
    return owned;
}

void private_heap::deallocate_many(released_block* blocks, std::size_t count) noexcept {
    std::lock_guard lock(lock_);
    for (std::size_t i = 0; i < count; ++i) {
        released_block& b = blocks[i];
        void* large = nullptr;
        if (!deallocate_locked(b.p, b.bytes, large)) continue;
        if (large) std::free(large); // rare, so under the lock
        b.p = nullptr;
    }
}

[[gnu::always_inline]] inline bool private_heap::deallocate_locked(void* p, std::size_t bytes, void*& large) noexcept {
    if (bytes > kLargestPooled) {
        if (large_.erase(p) == 0) return false;
        large = p;
        return true;
    }
    if (!owns_pooled(p)) return false;
    const std::size_t cls = class_of(bytes);
    auto* f = static_cast<free_block*>(p);
    f->next = free_[cls].load(std::memory_order_relaxed);
    free_[cls].store(f, std::memory_order_relaxed);
    return true;
}

bool private_heap::owns_pooled_search(const void* p) const noexcept {
    const char* at = static_cast<const char*>(p);
    // The last slab starting at or before p is the only one that can hold it.
    auto it = std::upper_bound(slabs_.begin(), slabs_.end(), at,
                               [](const char* a, const slab& s) { return std::less<const char*>()(a, s.begin); });
    if (it == slabs_.begin()) return false;
    --it;
    if (!std::less<const char*>()(at, it->begin + it->bytes)) return false;
    lastOwner_ = *it;
    return true;
}

} // namespace qon::detail
