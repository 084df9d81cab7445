#pragma once
#include "platform/registry.h"

#include <string>

namespace platform::registry::detail {

// Reports a failure to an optional Error out-parameter; returns false so that
// callers can write `return Fail(error, ...)`.
inline bool Fail(Error* error, int code, std::string text) {
    if (error) *error = Error{code, std::move(text)};
    return false;
}

// The errno text with the object it concerns: "PATH: No such file or directory".
std::string ErrnoText(int code, std::string_view what);

} // namespace platform::registry::detail
