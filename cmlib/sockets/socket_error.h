#pragma once
#include <string>

namespace cmlib {

// "[ID: <number>] <system text>": the text of a failed socket call.
std::string SocketErrorText(long errorNumber);

} // namespace cmlib
