#include "kzint/app/action_receiver.h"
#include "kzint/app/message_peers.h"

#include <QTimer>

namespace kzint {

ActionReceiver::ActionReceiver(Handler handler, int timeoutMs, size_t maxPeers) : handler_(std::move(handler)) {
    platform::UniqueFd listener = ListenForActions(int(maxPeers));
    if (!listener) return;
    peers_ = std::make_unique<MessagePeers>(
        std::move(listener), MayHandOver, [this](int peer) { return HearPeer(peer); }, timeoutMs, maxPeers);
}

ActionReceiver::~ActionReceiver() = default;

bool ActionReceiver::HearPeer(int peer) {
    CaptureAction action;
    const PeerMessage message = ReadAction(peer, action);
    if (message == PeerMessage::NotYet) return false;
    // A command that gave up waiting has said so and ended: running its
    // action now would capture what nobody waits for any more.
    if (message == PeerMessage::Action && Answer(peer))
        QTimer::singleShot(0, this, [this, action = std::move(action)] { handler_(action); });
    return true;
}

} // namespace kzint
