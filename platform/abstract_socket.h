#pragma once
#include "platform/unique_fd.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <optional>
#include <string_view>

namespace platform {

// Abstract UNIX sockets: names that the kernel frees with their holder and
// that every local user can reach, so whoever answers is judged by the
// credentials the kernel recorded for it.

// The address of an abstract socket name (cut to what sun_path holds); its
// length for bind and connect.
socklen_t AbstractSocketAddress(std::string_view socketName, sockaddr_un& address);

// The process at the other end of a connected UNIX socket, as the kernel
// recorded it when that end connected or began to listen.
struct SocketPeer {
    pid_t pid = 0;
    uid_t uid = uid_t(-1);
};
std::optional<SocketPeer> PeerOf(int fd);
// Whether that process runs as the user id.
bool PeerRunsAs(int fd, uid_t uid);

// A new socket of the type (SOCK_STREAM, SOCK_SEQPACKET) connected to the
// name. A holder whose backlog is full (one that stopped or never accepts)
// is waited for at most timeoutMs (at least 1; EAGAIN then); the same bound
// holds for each later send on the socket. Invalid with errno set on failure.
UniqueFd ConnectAbstract(std::string_view socketName, int type, int timeoutMs);

} // namespace platform
