/*
 * Implements the print buffer, which measures the output before writing it, and the lookups of
 * error messages and locale time texts.
 */
#include "cmlib/thread/text.h"

#include <cstdio>
#include <cstring>

namespace cmlib {

CPrintBuf::CPrintBuf(size_t reserveBytes, size_t initialBytes) : reserved_(reserveBytes) {
    buffer_.reserve(initialBytes < reserveBytes ? initialBytes : reserveBytes);
}

int CPrintBuf::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int count = FormatV(format, args);
    va_end(args);
    return count;
}

int CPrintBuf::FormatV(const char* format, va_list args) {
    used_ = 0;
    buffer_.clear();
    va_list copy;
    // The measuring pass consumes a va_list, so it works on a copy and args stays whole for the
    // writing pass.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // The terminating NUL must fit into the reservation too.
    if (needed < 0 || size_t(needed) >= reserved_) return -1;
    buffer_.resize(size_t(needed));
    std::vsnprintf(buffer_.data(), size_t(needed) + 1, format, args);
    used_ = size_t(needed);
    return needed;
}

std::string SystemErrorText(int errorCode) {
    const char* text = strerrordesc_np(errorCode);
    return text ? std::string(text) : std::string();
}

std::string LocalTimeText(TimeTextKind kind, std::optional<time_t> when) {
    time_t t = when ? *when : std::time(nullptr);
    tm local{};
    if (!localtime_r(&t, &local)) return {};
    const char* format = kind == TimeTextKind::TimeOnly ? "%X" : kind == TimeTextKind::DateOnly ? "%x" : "%x %X";
    char text[128];
    // strftime returns 0 when the text and its NUL do not fit into the 128 bytes, and an empty
    // string follows.
    size_t n = std::strftime(text, sizeof text, format, &local);
    return n ? std::string(text, n) : std::string();
}

} // namespace cmlib
