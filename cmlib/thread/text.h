#pragma once
#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>

namespace cmlib {

// Formatted printing into a buffer that grows on demand up to a fixed limit,
// so that a report of unknown length is formatted in one pass.
class CPrintBuf {
public:
    CPrintBuf(size_t reserveBytes, size_t initialBytes);
    virtual ~CPrintBuf() = default;

    // Formats from the start of the buffer. Returns the count written, or -1
    // when the result would not fit into the reservation.
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int FormatV(const char* format, va_list args);

    const char* c_str() const noexcept { return buffer_.c_str(); }
    size_t Used() const noexcept { return used_; }
    size_t Reserved() const noexcept { return reserved_; }

private:
    size_t reserved_;
    size_t used_ = 0;
    std::string buffer_;
};

// The system's message for an error number; empty when it has none.
std::string SystemErrorText(int errorCode);

enum class TimeTextKind { DateAndTime = 0, TimeOnly = 1, DateOnly = 2 };

// Local time as text in the calling thread's locale with the locale's own
// formats; empty when the conversion fails. The current time when no time is given.
std::string LocalTimeText(TimeTextKind kind, std::optional<time_t> when = std::nullopt);

} // namespace cmlib
