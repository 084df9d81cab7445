#pragma once
#include "platform/unique_fd.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace kzint {

// The connections of a listening socket whose peers each send one message,
// served on the Qt event loop without ever waiting on a peer. A connection
// is heard when its message arrives and closed unheard when none has come
// by its deadline. At most maxWaiting wait at once: a newcomer beyond takes
// the place of the one that has waited longest, so silent peers can hold up
// neither the loop nor a peer that speaks as soon as it connects.
class MessagePeers final : public QObject {
public:
    // Whether a connected peer may be heard at all (its credentials).
    using Admit = std::function<bool(int fd)>;
    // Reads the peer's message: false when nothing is there yet (the peer
    // goes on waiting), true when the peer has been dealt with (it is closed).
    // It must not run the event loop: what the message asks for runs later.
    using Read = std::function<bool(int fd)>;

    // Serves a non-blocking listening socket.
    MessagePeers(platform::UniqueFd listener, Admit admit, Read read, int timeoutMs, size_t maxWaiting);
    ~MessagePeers() override;

private:
    struct Peer;
    void AcceptPeers();
    void ReadPeer(int fd);
    void DropPeer(int fd);
    void DropLongestWaiting();

    platform::UniqueFd listener_;
    Admit admit_;
    Read read_;
    int timeoutMs_;
    size_t maxWaiting_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<int, std::unique_ptr<Peer>> peers_;
    uint64_t arrivals_ = 0;
};

} // namespace kzint
