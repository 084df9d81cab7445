#include "kzint/app/message_peers.h"

#include <sys/socket.h>

#include <QSocketNotifier>
#include <QTimer>

namespace kzint {

struct MessagePeers::Peer {
    platform::UniqueFd fd;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> deadline;
    uint64_t arrival = 0;
};

MessagePeers::MessagePeers(platform::UniqueFd listener, Admit admit, Read read, int timeoutMs, size_t maxWaiting)
    : listener_(std::move(listener)),
      admit_(std::move(admit)),
      read_(std::move(read)),
      timeoutMs_(timeoutMs),
      maxWaiting_(maxWaiting) {
    notifier_ = std::make_unique<QSocketNotifier>(listener_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { AcceptPeers(); });
}

// Notifiers go before the descriptors they watch.
MessagePeers::~MessagePeers() {
    peers_.clear();
    notifier_.reset();
}

void MessagePeers::AcceptPeers() {
    for (;;) {
        platform::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) return;
        // A peer that sent its message before it was taken needs no place.
        if (!admit_(fd.get()) || read_(fd.get())) continue;
        // A prompt peer may be taken between its connect and its message:
        // the one that has waited longest gives way to it.
        if (peers_.size() >= maxWaiting_) DropLongestWaiting();
        const int key = fd.get();
        auto peer = std::make_unique<Peer>();
        peer->fd = std::move(fd);
        peer->arrival = arrivals_++;
        peer->notifier = std::make_unique<QSocketNotifier>(key, QSocketNotifier::Read);
        QObject::connect(peer->notifier.get(), &QSocketNotifier::activated, this, [this, key] { ReadPeer(key); });
        peer->deadline = std::make_unique<QTimer>();
        peer->deadline->setSingleShot(true);
        QObject::connect(peer->deadline.get(), &QTimer::timeout, this, [this, key] { DropPeer(key); });
        peer->deadline->start(timeoutMs_);
        peers_[key] = std::move(peer);
    }
}

void MessagePeers::ReadPeer(int fd) {
    if (read_(fd)) DropPeer(fd);
}

void MessagePeers::DropLongestWaiting() {
    auto longest = peers_.begin();
    for (auto it = peers_.begin(); it != peers_.end(); ++it)
        if (it->second->arrival < longest->second->arrival) longest = it;
    if (longest != peers_.end()) DropPeer(longest->first);
}

void MessagePeers::DropPeer(int fd) {
    // Later, not from inside the peer's own notifier or timer.
    auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    std::shared_ptr<Peer> peer(std::move(it->second));
    peers_.erase(it);
    peer->notifier->setEnabled(false);
    peer->deadline->stop();
    QTimer::singleShot(0, this, [peer] {});
}

} // namespace kzint
