#pragma once
#include "kzint/handover/action_channel.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>

namespace kzint {

class MessagePeers;

// The tray instance's end of the action channel, on the Qt event loop, which
// never waits on a peer. Each peer of this user sends one action and gets its
// answer at once; the action runs afterwards, so the command that handed it
// over ends before the capture.
class ActionReceiver final : public QObject {
public:
    using Handler = std::function<void(const CaptureAction&)>;
    // timeoutMs: how long a connected peer may take to send its action;
    // maxPeers: how many connected peers may wait for that at once.
    ActionReceiver(Handler handler, int timeoutMs, size_t maxPeers);
    ~ActionReceiver() override;
    bool Listening() const noexcept { return bool(peers_); }

private:
    bool HearPeer(int peer);

    Handler handler_;
    std::unique_ptr<MessagePeers> peers_;
};

} // namespace kzint
