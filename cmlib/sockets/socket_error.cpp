/*
 * Prefixes the system's message for an error number with that number in brackets.
 */
#include "cmlib/sockets/socket_error.h"
#include "cmlib/thread/text.h"

#include <cstdio>

namespace cmlib {

std::string SocketErrorText(long errorNumber) {
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "[ID: %li] ", errorNumber);
    return prefix + SystemErrorText(int(errorNumber));
}

} // namespace cmlib
