#pragma once
#include <cstddef>

namespace platform {

// Writes all of data, going on after short writes and interrupted calls.
// False with errno set when a write fails.
bool WriteAll(int fd, const void* data, size_t size);

} // namespace platform
