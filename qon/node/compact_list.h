#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "qon/memory/object_allocator.h"

namespace qon {

// An ordered list of T in one array from a private heap (Kind), with a
// 16-byte header: every node carries two of these, most of them short or
// empty, and a tree of a million nodes is read faster the less memory it
// touches.
template <class T, heap_kind Kind>
class compact_list {
    static_assert(std::is_nothrow_move_constructible_v<T>, "items move while the list grows");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    compact_list() noexcept = default;
    compact_list(const compact_list&) = delete;
    compact_list& operator=(const compact_list&) = delete;
    ~compact_list() { release(); }

    unsigned size() const noexcept { return size_; }
    unsigned capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    static unsigned max_size() noexcept { return object_allocator<T>().max_size(); }
    static T* allocate(unsigned n) {
        if (n > max_size()) throw std::bad_array_new_length();
        return static_cast<T*>(detail::heap_allocate(Kind, std::size_t(n) * sizeof(T)));
    }
    static void deallocate(T* p, unsigned n) noexcept { detail::heap_deallocate(Kind, p, std::size_t(n) * sizeof(T)); }

    T* data() noexcept { return items_; }
    const T* data() const noexcept { return items_; }
    T* begin() noexcept { return items_; }
    T* end() noexcept { return items_ + size_; }
    const T* begin() const noexcept { return items_; }
    const T* end() const noexcept { return items_ + size_; }
    T& operator[](unsigned i) noexcept { return items_[i]; }
    const T& operator[](unsigned i) const noexcept { return items_[i]; }

    // Room for exactly n items; never shrinks. Throws std::bad_alloc.
    void reserve(unsigned n) {
        if (n <= capacity_) return;
        adopt(allocate(n), n);
    }

    // Appends; when full, the capacity grows by half (at least by one).
    // Throws std::bad_alloc with the list unchanged.
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == capacity_) return emplace_back_grown(std::forward<Args>(args)...);
        T* at = new (items_ + size_) T(std::forward<Args>(args)...);
        ++size_;
        return *at;
    }
    void push_back(const T& item) { emplace_back(item); }

    void erase(T* at) noexcept {
        for (T* p = at; p + 1 < end(); ++p) *p = std::move(p[1]);
        items_[--size_].~T();
    }

    void clear() noexcept {
        while (size_) items_[--size_].~T();
    }

private:
    // The new item is made in the new array before the old items move, since
    // the arguments may refer to one of them.
    template <class... Args>
    T& emplace_back_grown(Args&&... args) {
        const unsigned capacity = grown();
        T* fresh = allocate(capacity);
        try {
            new (fresh + size_) T(std::forward<Args>(args)...);
        } catch (...) {
            deallocate(fresh, capacity);
            throw;
        }
        adopt(fresh, capacity);
        return items_[size_++];
    }

    // Moves the items into fresh (room for capacity items) and frees the old array.
    void adopt(T* fresh, unsigned capacity) noexcept {
        for (unsigned i = 0; i < size_; ++i) {
            new (fresh + i) T(std::move(items_[i]));
            items_[i].~T();
        }
        if (items_) deallocate(items_, capacity_);
        items_ = fresh;
        capacity_ = capacity;
    }

    unsigned grown() const {
        const unsigned limit = max_size();
        if (size_ >= limit) throw std::bad_alloc();
        const std::uint64_t want = std::uint64_t(size_) + size_ / 2;
        if (want < size_ + 1u) return size_ + 1u;
        return want > limit ? limit : static_cast<unsigned>(want);
    }

    void release() noexcept {
        clear();
        if (items_) deallocate(items_, capacity_);
        items_ = nullptr;
        capacity_ = 0;
    }

    T* items_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

} // namespace qon
