#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qon::detail {

// The length of a zero-terminated string the parser hands over: names and
// values are mostly shorter than 16 bytes, and a library call for each of
// them costs as much as building the node. Looks at 16 bytes at once, past
// the terminator only within the same memory page, which is as readable as
// the terminator itself (the C library's strlen relies on the same).
#if defined(__SSE2__)
[[gnu::no_sanitize_address]] inline std::size_t string_length(const char* s) {
    if ((reinterpret_cast<std::uintptr_t>(s) & 4095u) <= 4096u - 16u) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
        if (zeros) return static_cast<std::size_t>(__builtin_ctz(zeros));
    }
    return std::strlen(s);
}
#else
inline std::size_t string_length(const char* s) { return std::strlen(s); }
#endif

} // namespace qon::detail
