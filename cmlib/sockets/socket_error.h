#pragma once
#include <string>

namespace cmlib {

// "[ID: <number>] <system text>": the text of a failed socket call.
std::string SocketErrorText(long errorNumber);

// Date and time of this library's build, for the exception log lines.
const char* SocketsBuildStamp() noexcept;

// Writes the Error line for an exception caught in a worker: the operation's
// name, the source place, the build stamp and the exception text. Null log:
// nothing is written.
template <class Log>
void LogException(Log* log, const char* function, const char* file, int line, const char* text) {
    if (log) log->Error("%s [%s : %i : %s] \n%s\n", function, file, line, SocketsBuildStamp(), text);
}

template <class Log>
void LogUnknownException(Log* log, const char* function, const char* file, int line) {
    if (log) log->Error("%s [%s : %i : %s] \nUnknown exception\n", function, file, line, SocketsBuildStamp());
}

} // namespace cmlib

// The place arguments of LogException / LogUnknownException.
#define CMLIB_SOCKETS_HERE __PRETTY_FUNCTION__, __FILE__, __LINE__
