#include "platform/abstract_socket.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {

socklen_t AbstractSocketAddress(std::string_view socketName, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The first byte of sun_path stays NUL: that makes the name abstract.
    const size_t length = std::min(socketName.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, socketName.data(), length);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

std::optional<SocketPeer> PeerOf(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return SocketPeer{credentials.pid, credentials.uid};
}

bool PeerRunsAs(int fd, uid_t uid) {
    const auto peer = PeerOf(fd);
    return peer && peer->uid == uid;
}

UniqueFd ConnectAbstract(std::string_view socketName, int type, int timeoutMs) {
    UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    // A blocking connect to a full backlog waits until the holder accepts,
    // which may be never; the send time-out bounds that wait.
    // Zero would mean no limit at all.
    const int limitMs = std::max(timeoutMs, 1);
    const timeval timeout{limitMs / 1000, (limitMs % 1000) * 1000};
    sockaddr_un address;
    const socklen_t length = AbstractSocketAddress(socketName, address);
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0 ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        fd.reset();
        errno = error;
    }
    return fd;
}

} // namespace platform
