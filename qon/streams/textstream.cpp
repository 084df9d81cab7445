/*
 * Provides formatted output for textstream. Each operator formats its value into a stack buffer
 * and hands it to detail::write_all, which throws when the stream stores fewer bytes than asked.
 * printf writes whatever part of its formatted output fits and returns the full formatted length.
 */
#include "qon/streams/textstream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qon {

namespace detail {
void write_all(bufstream_base& s, const void* data, unsigned len) {
    if (len && s.write(data, len) != len) throw std::runtime_error("Stream write failure");
}
} // namespace detail

int textstream::printf(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return n;
    // vsnprintf reports the length it would have needed. For n = 5000, only 4095 characters and
    // the terminator fit in the 4096-byte buffer, so 4095 are written.
    const unsigned written = n < static_cast<int>(sizeof buffer) ? unsigned(n) : unsigned(sizeof buffer - 1);
    write(buffer, written);
    return n;
}

textstream& operator<<(textstream& s, long value) {
    char digits[32];
    detail::write_all(s, digits, static_cast<unsigned>(std::snprintf(digits, sizeof digits, "%ld", value)));
    return s;
}

textstream& operator<<(textstream& s, unsigned long value) {
    char digits[32];
    detail::write_all(s, digits, static_cast<unsigned>(std::snprintf(digits, sizeof digits, "%lu", value)));
    return s;
}

textstream& operator<<(textstream& s, const char* text) {
    if (text) detail::write_all(s, text, static_cast<unsigned>(std::strlen(text)));
    return s;
}

} // namespace qon
