#pragma once
#include <optional>
#include <string>
#include <string_view>

// The .reg format keeps hex(1), hex(2) and hex(7) data as UTF-16LE; the store
// keeps text as bytes (normally UTF-8). Bytes that are not UTF-8 travel as the
// code units U+DC80..U+DCFF, so any byte string survives the round trip.
namespace platform::registry::detail {

std::string Utf8ToUtf16Le(std::string_view text);
// nullopt when the byte count is odd.
std::optional<std::string> Utf16LeToUtf8(std::string_view bytes);

// Whether text is well-formed UTF-8 (no encoded surrogates, no overlongs).
bool IsUtf8(std::string_view text);

} // namespace platform::registry::detail
