#include "kzint/app/action_receiver.h"

#include <QSocketNotifier>
#include <QTimer>

namespace kzint {

ActionReceiver::ActionReceiver(Handler handler, int timeoutMs, int backlog)
    : handler_(std::move(handler)), timeoutMs_(timeoutMs), listener_(ListenForActions(backlog)) {
    if (!listener_) return;
    notifier_ = std::make_unique<QSocketNotifier>(listener_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { HearPeers(); });
}

// The notifier goes before the descriptor it watches.
ActionReceiver::~ActionReceiver() { notifier_.reset(); }

void ActionReceiver::HearPeers() {
    // Only peers of this user get this far, and each is waited for at most
    // timeoutMs_: the command sends its action right after connecting.
    while (platform::UniqueFd peer = AcceptActionPeer(listener_.get())) {
        std::optional<CaptureAction> action = ReadAction(peer.get(), timeoutMs_);
        if (!action) continue;
        Answer(peer.get());
        QTimer::singleShot(0, this, [this, taken = *action] { handler_(taken); });
    }
}

} // namespace kzint
