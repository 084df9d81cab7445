#pragma once
#include <cstdint>
#include <mutex>

namespace cmlib {

// A value with its own lock: every single read or write is exclusive;
// sequences of accesses are not atomic.
template <typename T>
class safe_type {
public:
    safe_type() = default;
    explicit safe_type(T value) : value_(value) {}
    virtual ~safe_type() = default;
    safe_type(const safe_type&) = delete;
    safe_type& operator=(const safe_type&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = value;
    }
    operator T() const { return get(); }
    safe_type& operator=(T value) {
        set(value);
        return *this;
    }
    // Adds delta and returns the new value, in one locked access.
    T add(T delta) {
        std::lock_guard lock(mutex_);
        value_ += delta;
        return value_;
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

using safe_uint32 = safe_type<uint32_t>;
using safe_int32 = safe_type<int32_t>;
using safe_bool = safe_type<bool>;
using safe_int = safe_type<int>;

} // namespace cmlib
