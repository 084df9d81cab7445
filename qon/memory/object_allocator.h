/*
 * An allocator for standard containers that takes arrays from the list heap, or from general
 * memory while that heap does not exist, and a plain-block form of the same heap. Every instance
 * compares equal, because all of them draw on one shared heap, so containers may hand storage
 * between them.
 */
#pragma once

#include <new>

#include "qon/export.h"
#include "qon/memory/heaps.h"

namespace qon {

// Arrays of child pointers from the list heap.
template <class T>
class object_allocator {
public:
    using value_type = T;
    using size_type = unsigned;
    template <class U>
    struct rebind {
        using other = object_allocator<U>;
    };

    object_allocator() noexcept = default;
    object_allocator(const object_allocator&) noexcept = default;
    template <class U>
    object_allocator(const object_allocator<U>&) noexcept {}
    object_allocator& operator=(const object_allocator&) noexcept = default;

    T* allocate(unsigned n) {
        // Counts above max_size throw before any memory is taken, so the byte count below is never
        // computed from a larger n.
        if (n > max_size()) throw std::bad_array_new_length();
        return static_cast<T*>(detail::heap_allocate(heap_kind::list, std::size_t(n) * sizeof(T)));
    }
    // n must be the count passed to allocate: the heap files a pooled block under the size class
    // of these bytes.
    void deallocate(T* p, unsigned n) noexcept {
        detail::heap_deallocate(heap_kind::list, p, std::size_t(n) * sizeof(T));
    }
    unsigned max_size() const noexcept { return 0x3FFFFFFF; }

    template <class U>
    bool operator==(const object_allocator<U>&) const noexcept {
        return true;
    }
};

// The list heap as plain blocks, for callers that free without a size.
class QON_API object_allocator_memory {
public:
    static void* allocate(unsigned bytes);
    static void deallocate(void* p);
};

} // namespace qon
