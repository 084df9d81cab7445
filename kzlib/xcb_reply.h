// Ownership of memory that XCB hands out with malloc (replies, errors).
#pragma once

#include <cstdlib>
#include <memory>

namespace kzlib {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// errno for an X error code (or for no error object at all: the connection broke).
int errnoForXError(const void* xcbGenericError) noexcept;

} // namespace kzlib
