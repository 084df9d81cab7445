/*
 * Joins a caller-given label with the system's text for an errno value.
 */
#include "platform/registry/error.h"

#include <cstring>

namespace platform::registry::detail {

std::string ErrnoText(int code, std::string_view what) { return std::string(what) + ": " + std::strerror(code); }

} // namespace platform::registry::detail
