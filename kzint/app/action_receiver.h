#pragma once
#include "kzint/handover/action_channel.h"
#include "platform/unique_fd.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace kzint {

// The tray instance's end of the action channel, on the Qt event loop. Each
// peer of this user sends one action and gets its answer at once; the action
// runs afterwards, so the command that handed it over ends before the capture.
class ActionReceiver final : public QObject {
public:
    using Handler = std::function<void(const CaptureAction&)>;
    // timeoutMs bounds the wait for a connected peer's message; backlog the
    // peers that may wait to be heard.
    ActionReceiver(Handler handler, int timeoutMs, int backlog);
    ~ActionReceiver() override;
    bool Listening() const noexcept { return bool(listener_); }

private:
    void HearPeers();

    Handler handler_;
    int timeoutMs_;
    platform::UniqueFd listener_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace kzint
