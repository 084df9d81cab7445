#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cmlib {

inline constexpr size_t kMaxArguments = 128;

// Cuts a command line into at most maxEntries entries. Entry 0 is the program
// path: up to the first blank or tab, or between double quotes (an unclosed
// quote, or nothing after it, gives no entries at all). Further entries are
// separated by blanks and tabs; a double quote runs to the next one, without
// escapes.
std::vector<std::string> SplitCommandLine(std::string_view commandLine, size_t maxEntries = kMaxArguments);

} // namespace cmlib
