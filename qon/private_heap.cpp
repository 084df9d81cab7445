/*
 * Serves allocations for a private_heap. Requests up to kLargestPooled bytes are rounded up to a
 * size class, taken from that class's free list if it has a block, and otherwise cut from the
 * current slab. Bigger requests get their own malloc block, linked into a doubly linked list.
 * Slabs are only released by the destructor, which frees every slab and every large block still
 * listed.
 */
#include "qon/private_heap.h"

#include <sys/mman.h>

#include <cstdlib>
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
    // Only slabs of 4 MiB or more are aligned to 2 MiB. The hint covers whole huge pages only, so
    // a 5 MiB slab advises its first 4 MiB.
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

struct private_heap::slab {
    slab* next;
    std::size_t bytes;
};

struct private_heap::large_block {
    large_block* prev;
    large_block* next;
};

// The first slab is at least 4096 bytes.
private_heap::private_heap(std::size_t initialBytes) : nextSlab_(initialBytes < 4096 ? 4096 : initialBytes) {}

private_heap::~private_heap() {
    while (slabs_) {
        slab* s = slabs_;
        slabs_ = s->next;
        std::free(s);
    }
    while (large_) {
        large_block* b = large_;
        large_ = b->next;
        std::free(b);
    }
}

// Classes are 16 bytes wide up to 512 bytes, then 512 wide. Requests of 0 to 16 bytes give class
// 0, 512 gives 31, 513 gives 32, and kLargestPooled (16896) gives 63, the last of kClasses.
std::size_t private_heap::class_of(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes <= kSmallLimit) return (bytes - 1) / kSmallStep;
    return kSmallLimit / kSmallStep + (bytes - kSmallLimit - 1) / kLargeStep;
}

// Returns the largest size in the class, which every block of that class gets. Class 31 is 512
// bytes and class 32 is 1024.
std::size_t private_heap::class_size(std::size_t cls) {
    constexpr std::size_t smallClasses = kSmallLimit / kSmallStep;
    if (cls < smallClasses) return (cls + 1) * kSmallStep;
    return kSmallLimit + (cls - smallClasses + 1) * kLargeStep;
}

// Runs with the lock held. The slab header sits at the slab's start and blocks follow it. The next
// slab size doubles until it reaches kMaxSlab.
void* private_heap::carve(std::size_t size) {
    if (static_cast<std::size_t>(end_ - cursor_) < size) {
        // A new slab; the unused tail of the old one is simply left.
        std::size_t bytes = nextSlab_;
        while (bytes < size + sizeof(slab)) bytes *= 2;
        auto* s = static_cast<slab*>(new_slab(bytes));
        s->next = slabs_;
        s->bytes = bytes;
        slabs_ = s;
        cursor_ = reinterpret_cast<char*>(s + 1);
        end_ = reinterpret_cast<char*>(s) + bytes;
        if (nextSlab_ < kMaxSlab) nextSlab_ *= 2;
    }
    void* p = cursor_;
    cursor_ += size;
    return p;
}

void* private_heap::allocate(std::size_t bytes) {
    if (bytes > kLargestPooled) {
        // The list links sit just before the caller's bytes. malloc runs before the lock is taken,
        // so the lock covers only the linking.
        auto* b = static_cast<large_block*>(std::malloc(sizeof(large_block) + bytes));
        if (!b) throw std::bad_alloc();
        std::lock_guard lock(lock_);
        b->prev = nullptr;
        b->next = large_;
        if (large_) large_->prev = b;
        large_ = b;
        return b + 1;
    }
    const std::size_t cls = class_of(bytes);
    std::lock_guard lock(lock_);
    if (free_block* f = free_[cls]) {
        free_[cls] = f->next;
        return f;
    }
    return carve(class_size(cls));
}

// bytes must equal the size given to allocate. It chooses the large path or the class, and a
// different class would put the block on the wrong free list.
void private_heap::deallocate(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes > kLargestPooled) {
        large_block* b = static_cast<large_block*>(p) - 1;
        {
            std::lock_guard lock(lock_);
            if (b->prev) b->prev->next = b->next; else large_ = b->next;
            if (b->next) b->next->prev = b->prev;
        }
        std::free(b);
        return;
    }
    const std::size_t cls = class_of(bytes);
    // A freed pooled block holds its free-list link in its own first bytes.
    auto* f = static_cast<free_block*>(p);
    std::lock_guard lock(lock_);
    f->next = free_[cls];
    free_[cls] = f;
}

} // namespace qon::detail
