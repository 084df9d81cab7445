#pragma once

#include <cstddef>

#include "qon/export.h"

namespace qon {

// Creates each private heap that does not exist yet; size is rounded down to
// whole pages and scaled per heap. Call while no other thread uses the library.
QON_API void CreateQonHeaps(unsigned size);
// Releases every heap at once. Everything taken from them must be gone.
QON_API void DestroyQonHeaps();

enum class heap_kind { node, node_data, list, stream };

namespace detail {
// Memory of one private heap, or general memory while that heap does not
// exist. Throws std::bad_alloc.
QON_API void* heap_allocate(heap_kind kind, std::size_t bytes);
QON_API void heap_deallocate(heap_kind kind, void* p, std::size_t bytes) noexcept;
// The same for callers that do not know the size when they give a block back.
QON_API void* heap_allocate_sized(heap_kind kind, std::size_t bytes);
QON_API void heap_deallocate_sized(heap_kind kind, void* p) noexcept;
// Whether the heap exists now (for tests and statistics).
QON_API bool heap_exists(heap_kind kind) noexcept;

// While one exists on a thread (the outermost counts), the blocks that thread
// gives back to the private heaps are collected and handed over in batches:
// each heap's lock is then taken once per batch instead of once per block.
// Destroying a large tree gives back several blocks per node.
class QON_API release_batch {
public:
    release_batch() noexcept;
    ~release_batch();
    release_batch(const release_batch&) = delete;
    release_batch& operator=(const release_batch&) = delete;

private:
    bool outermost_;
};
} // namespace detail

} // namespace qon
