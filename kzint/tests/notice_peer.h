// A bare peer of the tray instance's notice socket, for tests.
#pragma once
#include "kzint/app/tray_notices.h"
#include "platform/abstract_socket.h"
#include "platform/named_event.h"

namespace kzint_test {

// Connects to the notice socket of this display and session and sends
// nothing; an invalid descriptor when no tray instance listens.
inline platform::UniqueFd ConnectToTrayNotices() {
    return platform::ConnectAbstract(platform::NamedEvent::SocketName(kzint::TrayNoticeName()), SOCK_SEQPACKET, 2000);
}

} // namespace kzint_test
