// A bare peer of the tray instance's notice socket, for tests.
#pragma once
#include "kzint/app/tray_notices.h"
#include "platform/named_event.h"
#include "platform/unique_fd.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace kzint_test {

// Connects to the notice socket of this display and session and sends
// nothing; an invalid descriptor when no tray instance listens.
inline platform::UniqueFd ConnectToTrayNotices() {
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    const std::string name = platform::NamedEvent::SocketName(kzint::TrayNoticeName());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address),
                  socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())) != 0)
        return {};
    return fd;
}

} // namespace kzint_test
