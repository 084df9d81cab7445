#include "qon/private_heap.h"

#include <cstdlib>
#include <new>

namespace qon::detail {

namespace {
// Stream chunks (16 KiB and a header) are the largest blocks worth pooling.
constexpr std::size_t kLargestPooled = 16 * 1024 + 64;
constexpr std::size_t kAlign = alignof(std::max_align_t);

std::pmr::pool_options poolOptions() {
    std::pmr::pool_options o;
    o.largest_required_pool_block = kLargestPooled;
    return o;
}
} // namespace

struct private_heap::large_block {
    large_block* prev;
    large_block* next;
};
static_assert(sizeof(void*) * 2 == kAlign);

private_heap::private_heap(std::size_t initialBytes)
    : buffers_(initialBytes, std::pmr::new_delete_resource()), pools_(poolOptions(), &buffers_) {}

private_heap::~private_heap() {
    while (large_) {
        large_block* b = large_;
        large_ = b->next;
        std::free(b);
    }
}

void* private_heap::allocate(std::size_t bytes) {
    if (bytes > kLargestPooled) {
        auto* b = static_cast<large_block*>(std::malloc(sizeof(large_block) + bytes));
        if (!b) throw std::bad_alloc();
        std::lock_guard lock(mutex_);
        b->prev = nullptr;
        b->next = large_;
        if (large_) large_->prev = b;
        large_ = b;
        return b + 1;
    }
    std::lock_guard lock(mutex_);
    return pools_.allocate(bytes, kAlign);
}

void private_heap::deallocate(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes > kLargestPooled) {
        large_block* b = static_cast<large_block*>(p) - 1;
        {
            std::lock_guard lock(mutex_);
            if (b->prev) b->prev->next = b->next; else large_ = b->next;
            if (b->next) b->next->prev = b->prev;
        }
        std::free(b);
        return;
    }
    std::lock_guard lock(mutex_);
    pools_.deallocate(p, bytes, kAlign);
}

} // namespace qon::detail
