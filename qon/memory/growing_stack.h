#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

namespace qon::detail {

// A stack that grows out of line, so that pushing stays a few instructions
// inside the readers' loops, which push once or twice per node.
template <class T>
class growing_stack {
public:
    growing_stack() : items_(new T[kInitial]), capacity_(kInitial) {}
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    T& top() { return items_[size_ - 1]; }
    T* data() { return items_.get(); }
    void pop() { --size_; }
    // Drops every item from n on.
    void truncate(std::size_t n) { size_ = n; }
    void push(const T& item) {
        if (size_ == capacity_) grow();
        items_[size_++] = item;
    }

private:
    static constexpr std::size_t kInitial = 64;
    [[gnu::noinline]] void grow() {
        std::unique_ptr<T[]> more(new T[capacity_ * 2]);
        std::copy(items_.get(), items_.get() + size_, more.get());
        items_ = std::move(more);
        capacity_ *= 2;
    }

    std::unique_ptr<T[]> items_;
    std::size_t size_ = 0;
    std::size_t capacity_;
};

} // namespace qon::detail
