/*
 * Builds Linux abstract socket addresses from object names, and checks a connected peer's user id
 * through SO_PEERCRED.
 */
#include "kzint/handover/user_socket.h"
#include "platform/named_event.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace kzint {

socklen_t UserSocketAddress(std::string_view objectName, sockaddr_un& address) {
    const std::string name = platform::NamedEvent::SocketName(objectName);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The leading zero byte marks the address as abstract, so at most sizeof sun_path - 1 name
    // bytes fit; a longer name is cut.
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    // The length counts only the name bytes, because an abstract name has no terminator and any
    // trailing zeros would become part of it.
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool PeerRunsAs(int fd, uid_t uid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // A failed getsockopt gives false, the same as another user id.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == uid;
}

} // namespace kzint
