/*
 * Formats printf-style calls into one message and passes it to Put. One macro generates the four
 * level methods, which differ only in their level.
 */
#include "cmlib/sockets/socket_log.h"

#include <cstdio>

namespace cmlib {

void socket_log::Write(level at, const char* format, va_list args) {
    if (!Writes(at)) return;
    // Writes is checked before formatting. Longer messages are cut to the 4095 characters that fit
    // the buffer.
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    Put(at, text);
}

#define CMLIB_SOCKET_LOG_LEVEL(name, at)             \
    void socket_log::name(const char* format, ...) { \
        va_list args;                                \
        va_start(args, format);                      \
        Write(at, format, args);                     \
        va_end(args);                                \
    }
CMLIB_SOCKET_LOG_LEVEL(Error, level::error)
CMLIB_SOCKET_LOG_LEVEL(Warning, level::warning)
CMLIB_SOCKET_LOG_LEVEL(Information, level::information)
CMLIB_SOCKET_LOG_LEVEL(Trace, level::trace)
#undef CMLIB_SOCKET_LOG_LEVEL

} // namespace cmlib
