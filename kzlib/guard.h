// Exported functions are C: nothing may leave them as an exception.
#pragma once

#include <cerrno>
#include <new>

namespace kzlib {

template <class Result, class Body>
Result guarded(Result onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
  } catch (...) {
    errno = EIO;
  }
  return onFailure;
}

}  // namespace kzlib
