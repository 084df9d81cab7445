/*
 * Supervises the tray helper from the service. Start makes a socket pair, spawns the command with
 * one end on kTrayChannelFd and watches the other end with a notifier. OnReadable turns each
 * 32-bit message into a handler call. When the socket closes, Ended reaps the helper, reports a
 * lost display once and arms the single-shot restart timer, which calls Start again. shown_,
 * everShown_ and lost_ decide which displayChange, if any, each event yields.
 */
#include "cmlib/service/tray_process.h"
#include "cmlib/service/tray_host.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace cmlib {

namespace {

// Waits up to `limit` for the helper to end, then kills it; always reaps.
// The wait status.
int Reap(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // waitpid with WNOHANG gives 0 while the helper still runs; its pid, or -1 when there is
    // nothing to reap, ends the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

} // namespace

TrayProcess::TrayProcess(std::vector<std::string> command, Handlers handlers)
    : command_(std::move(command)), handlers_(std::move(handlers)), restart_(std::make_unique<QTimer>()) {
    restart_->setSingleShot(true);
    QObject::connect(restart_.get(), &QTimer::timeout, [this] { Start(); });
    Start();
}

TrayProcess::~TrayProcess() {
    restart_->stop();
    notifier_.reset();
    channel_.reset();
    // channel_ is closed first, so the helper's recv sees end of file and it quits on its own
    // before the kill is needed.
    if (pid_ > 0) Reap(pid_, std::chrono::milliseconds(2000));
}

void TrayProcess::Start() {
    int ends[2];
    // A failed socketpair is tried again after the current pause, which is not doubled on this
    // path.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        restart_->start(pause_);
        return;
    }
    channel_.reset(ends[0]);
    platform::UniqueFd helperEnd(ends[1]);
    // dup2 onto itself would keep close-on-exec.
    if (helperEnd.get() == kTrayChannelFd) helperEnd.reset(::fcntl(ends[1], F_DUPFD_CLOEXEC, kTrayChannelFd + 1));

    std::vector<char*> argv;
    // argv points into command_, which lives as long as this object, so the pointers stay valid
    // through posix_spawn.
    for (std::string& argument : command_) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, helperEnd.get(), kTrayChannelFd);
    // Nothing of the service's (sockets of clients, the listener) may live on in the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, kTrayChannelFd + 1);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        channel_.reset();
        restart_->start(pause_);
        return;
    }
    pid_ = pid;
    shown_ = false;
    notifier_ = std::make_unique<QSocketNotifier>(channel_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
}

void TrayProcess::OnReadable() {
    for (;;) {
        uint32_t message = 0;
        const ssize_t got = ::recv(channel_.get(), &message, sizeof message, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got <= 0) {
            Ended();
            return;
        }
        // SOCK_SEQPACKET keeps message boundaries, so a short message is dropped alone and the
        // next recv starts at the next one.
        if (got != sizeof message) continue;
        if (message == kTrayShown) {
            shown_ = true;
            pause_ = kFirstPause;
            // Example: the first kTrayShown ever yields Shown. After an Ended that set lost_, it
            // yields Back. A restarted helper showing again without a loss in between yields
            // nothing.
            if ((lost_ || !everShown_) && handlers_.displayChange)
                handlers_.displayChange(lost_ ? TrayDisplay::Back : TrayDisplay::Shown);
            lost_ = false;
            everShown_ = true;
        } else if (message == kTraySessionEnd) {
            if (handlers_.sessionEnd) handlers_.sessionEnd();
        } else if (handlers_.command) {
            handlers_.command(message);
        }
    }
}

void TrayProcess::Ended() {
    // Deleting the notifier from its own signal is not allowed; it goes later.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
    channel_.reset();
    const int status = Reap(pid_, std::chrono::milliseconds(2000));
    pid_ = -1;
    // One that found no display at its start had none to lose.
    const bool hadDisplay = shown_ || !WIFEXITED(status) || WEXITSTATUS(status) != kTrayNoDisplay;
    if (hadDisplay && !lost_) {
        lost_ = true;
        if (handlers_.displayChange) handlers_.displayChange(TrayDisplay::Lost);
    }
    shown_ = false;
    restart_->start(pause_);
    // Successive pauses run 1, 2, 4, 8, 16 and 30 s, then stay at 30 s until a kTrayShown sets
    // them back to 1 s.
    pause_ = std::min(pause_ * 2, kLongestPause);
}

} // namespace cmlib
