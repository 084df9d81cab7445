// Ownership of memory that XCB hands out with malloc (replies, errors).
#pragma once

#include "x11/reply.h"

namespace kzlib {

template <class T>
using XcbPtr = glasspane::x11::Reply<T>;

// errno for an X error code (or for no error object at all: the connection broke).
int errnoForXError(const void* xcbGenericError) noexcept;

} // namespace kzlib
