#pragma once
#include "platform/unique_fd.h"

#include <functional>
#include <memory>

#include <signal.h>

class QSocketNotifier;

namespace cmlib {

// Delivers the end of the session into the Qt event loop: SIGTERM and SIGHUP
// through a self-pipe, and the session manager's commit request. One watcher
// at a time; the previous signal dispositions come back on destruction.
class SessionEndWatcher {
public:
    explicit SessionEndWatcher(std::function<void()> onEnd);
    ~SessionEndWatcher();
    SessionEndWatcher(const SessionEndWatcher&) = delete;
    SessionEndWatcher& operator=(const SessionEndWatcher&) = delete;

private:
    std::function<void()> onEnd_;
    platform::UniqueFd readEnd_;
    platform::UniqueFd writeEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previousTerm_ {};
    struct sigaction previousHangup_ {};
};

} // namespace cmlib
