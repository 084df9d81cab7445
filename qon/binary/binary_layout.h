#pragma once

#include <cstddef>

namespace qon::detail {

// The document header, including its zero byte.
inline constexpr char kQonHeader[] = "QON_2.0 -- Queued Object Notation";
inline constexpr std::size_t kQonHeaderBytes = sizeof kQonHeader; // 34
inline constexpr const char* kDefaultEncoding = "windows-1251";
// Name given to a node the reader has created and not yet named.
inline constexpr const char* kPlaceholderName = " \x07 ";

} // namespace qon::detail
