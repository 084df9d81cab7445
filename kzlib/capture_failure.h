// Why a capture failed, in words a user can act on, kept per thread beside
// errno so that callers can show or log it.
#pragma once

#include <string>
#include <string_view>

namespace kzlib {

// Sets errno and the calling thread's reason; always false, for `return fail(...)`.
bool fail(int error, std::string_view reason);
// Forgets the calling thread's reason (a capture starts).
void clearFailure();
const std::string& failureReason();

} // namespace kzlib
