#pragma once
#include "cmlib/service/tray_host.h"
#include "platform/unique_fd.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace cmlib {

// The service's side of its tray host process (tray_host.h), on the Qt loop's
// thread: starts the helper, hands its messages on, and when it ends (the
// display went away, or none was there yet) starts it again after a pause
// that doubles from one second up to half a minute and starts over once an
// icon was shown.
class TrayProcess {
public:
    struct Handlers {
        std::function<void(uint32_t)> command; // a menu item's command id
        std::function<void()> sessionEnd;
        // Once per change: Shown when the first icon is shown, Lost when the
        // helper's display went away (it ended other than for want of a
        // display at its start), Back when the icon is shown again after that.
        std::function<void(TrayDisplay)> displayChange;
    };

    // `command` is the program and its arguments; the helper finds its socket
    // at kTrayChannelFd.
    TrayProcess(std::vector<std::string> command, Handlers handlers);
    // Closes the socket (the helper quits) and reaps the helper.
    ~TrayProcess();
    TrayProcess(const TrayProcess&) = delete;
    TrayProcess& operator=(const TrayProcess&) = delete;

    bool Running() const noexcept { return pid_ > 0; }
    pid_t Pid() const noexcept { return pid_; }

    static constexpr std::chrono::milliseconds kFirstPause{1000};
    static constexpr std::chrono::milliseconds kLongestPause{30000};

private:
    void Start();
    void OnReadable();
    void Ended();

    std::vector<std::string> command_;
    Handlers handlers_;
    pid_t pid_ = -1;
    platform::UniqueFd channel_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> restart_;
    std::chrono::milliseconds pause_ = kFirstPause;
    bool shown_ = false;     // the running helper has shown its icon
    bool everShown_ = false; // some helper has
    bool lost_ = false;      // the display went away and no icon was shown since
};

} // namespace cmlib
