#include "qon/memory/heaps.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "qon/memory/private_heap.h"

namespace qon {

namespace {
constexpr int kHeapCount = 4;
// Initial size of each heap as a multiple of the caller's page-rounded size.
constexpr unsigned kScale[kHeapCount] = {3, 2, 10, 10};

static_assert(kHeapCount <= static_cast<int>(detail::private_heap::kRunSlots));

std::atomic<detail::private_heap*> g_heaps[kHeapCount];

std::atomic<detail::private_heap*>& slot(heap_kind kind) { return g_heaps[static_cast<int>(kind)]; }

// Blocks given back without their size carry it in front of them.
constexpr std::size_t kSizeHeader = alignof(std::max_align_t);

// The blocks a thread has given back inside a release_batch and not yet
// handed to their heaps, by heap.
struct pending_releases {
    static constexpr std::size_t kPerHeap = 256;
    struct blocks_of_heap {
        std::size_t size = 0;
        detail::released_block blocks[kPerHeap];
    };
    blocks_of_heap heaps[kHeapCount];

    void flush(int kind) noexcept {
        blocks_of_heap& pending = heaps[kind];
        if (detail::private_heap* h = g_heaps[kind].load(std::memory_order_relaxed))
            h->deallocate_many(pending.blocks, pending.size);
        // What its heap did not take back came from general memory.
        for (std::size_t i = 0; i < pending.size; ++i) {
            if (pending.blocks[i].p) ::operator delete(pending.blocks[i].p);
        }
        pending.size = 0;
    }
    void flush() noexcept {
        for (int kind = 0; kind < kHeapCount; ++kind) flush(kind);
    }
};
// A pointer only, so that the library's initial-exec thread data stays small.
[[gnu::tls_model("initial-exec")]] thread_local pending_releases* t_pending = nullptr;
} // namespace

void CreateQonHeaps(unsigned size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pages = size / page * page;
    for (int i = 0; i < kHeapCount; ++i) {
        if (g_heaps[i].load()) continue;
        std::size_t initial = pages * kScale[i];
        if (initial < page) initial = page;
        g_heaps[i].store(new detail::private_heap(initial, static_cast<unsigned>(i)));
    }
}

void DestroyQonHeaps() {
    for (auto& h : g_heaps) delete h.exchange(nullptr);
}

namespace detail {

void* heap_allocate(heap_kind kind, std::size_t bytes) {
    if (private_heap* h = slot(kind).load(std::memory_order_relaxed)) return h->allocate(bytes);
    return ::operator new(bytes);
}

namespace {
// Out of line, so that queueing a block stays a few instructions.
[[gnu::noinline]] void release_now(heap_kind kind, void* p, std::size_t bytes) noexcept {
    private_heap* h = slot(kind).load(std::memory_order_relaxed);
    if (h && h->deallocate(p, bytes)) return;
    ::operator delete(p);
}

[[gnu::noinline]] void flush_pending(pending_releases* pending, int kind) noexcept { pending->flush(kind); }
} // namespace

void heap_deallocate(heap_kind kind, void* p, std::size_t bytes) noexcept {
    pending_releases* pending = t_pending;
    const int k = static_cast<int>(kind);
    if (pending && p && g_heaps[k].load(std::memory_order_relaxed)) {
        pending_releases::blocks_of_heap& of = pending->heaps[k];
        of.blocks[of.size++] = {p, bytes};
        if (of.size == pending_releases::kPerHeap) flush_pending(pending, k);
        return;
    }
    if (p) release_now(kind, p, bytes);
}

release_batch::release_batch() noexcept : outermost_(t_pending == nullptr) {
    // Without memory for the batch, blocks simply go back one by one.
    if (outermost_) t_pending = new (std::nothrow) pending_releases;
}

release_batch::~release_batch() {
    if (!outermost_ || !t_pending) return;
    t_pending->flush();
    delete t_pending;
    t_pending = nullptr;
}

void* heap_allocate_sized(heap_kind kind, std::size_t bytes) {
    if (bytes > SIZE_MAX - kSizeHeader) throw std::bad_alloc();
    auto* block = static_cast<unsigned char*>(heap_allocate(kind, bytes + kSizeHeader));
    *reinterpret_cast<std::size_t*>(block) = bytes + kSizeHeader;
    return block + kSizeHeader;
}

void heap_deallocate_sized(heap_kind kind, void* p) noexcept {
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - kSizeHeader;
    heap_deallocate(kind, block, *reinterpret_cast<std::size_t*>(block));
}

bool heap_exists(heap_kind kind) noexcept { return slot(kind).load() != nullptr; }

} // namespace detail
} // namespace qon
