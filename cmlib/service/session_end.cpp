/*
 * Turns SIGTERM, SIGHUP and the session manager's commit request into one callback that runs on
 * the Qt event loop. The signal handler only writes one byte into a non-blocking pipe, whose write
 * end is published in a process-wide atomic. A socket notifier on the read end drains the pipe and
 * calls the callback. The destructor puts back the previous handlers and clears the atomic, so a
 * later signal writes nothing.
 */
#include "cmlib/service/session_end.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace cmlib {

namespace {

// Read by the signal handler; -1 means there is no watcher, and then the handler writes nothing.
std::atomic<int> signalWriteFd{-1};

void OnSignal(int signalNumber) {
    // errno is saved and restored because write may change it under the code the signal
    // interrupted.
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signalNumber);
    int fd = signalWriteFd.load();
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

} // namespace

SessionEndWatcher::SessionEndWatcher(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {
    int fds[2];
    // If the pipe can't be made, the watcher stays inert: no notifier, no handlers, and the
    // destructor returns early.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readEnd_.reset(fds[0]);
    writeEnd_.reset(fds[1]);
    signalWriteFd.store(writeEnd_.get());

    notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        unsigned char bytes[64];
        // Drains every pending byte, so several signals that arrive before the loop runs give a
        // single call; the non-blocking read end ends the loop instead of blocking.
        while (::read(readEnd_.get(), bytes, sizeof bytes) > 0) {}
        if (onEnd_) onEnd_();
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::commitDataRequest, notifier_.get(), [this] {
            if (onEnd_) onEnd_();
        });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm_);
    ::sigaction(SIGHUP, &action, &previousHangup_);
}

SessionEndWatcher::~SessionEndWatcher() {
    if (!writeEnd_) return;
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGHUP, &previousHangup_, nullptr);
    signalWriteFd.store(-1);
}

} // namespace cmlib
