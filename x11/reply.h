// Ownership of what XCB hands out with malloc: replies, errors, events.
#pragma once

#include <cstdlib>
#include <memory>

namespace glasspane::x11 {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace glasspane::x11
