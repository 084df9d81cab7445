#pragma once
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <string_view>

namespace kzint {

// The abstract UNIX address of an object name in this user's namespace (see
// platform::NamedEvent::SocketName); its length for bind and connect.
socklen_t UserSocketAddress(std::string_view objectName, sockaddr_un& address);

// Whether the process at the other end runs as that user id.
bool PeerRunsAs(int fd, uid_t uid);

} // namespace kzint
