/*
 * Runs the tray helper's body. It checks that the service is still its parent and that a display
 * can be reached, then shows the resource's icon. Menu commands and a session end go over the
 * socket as 32-bit messages, and kTrayShown follows once the icon is up. The Qt loop then runs
 * until the socket's other end closes or fails.
 */
#include "cmlib/service/tray_host.h"
#include "cmlib/service/tray_icon.h"
#include "cmlib/ui/application_module.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cerrno>

#include <signal.h>
#include <unistd.h>
#include <sys/prctl.h>
#include <sys/socket.h>

namespace cmlib {

namespace {

void Send(int channel, uint32_t message) { (void)!::send(channel, &message, sizeof message, MSG_NOSIGNAL); }

} // namespace

int RunTrayHost(int channel, uint32_t resourceId) {
    // Never outlive the service, not even when it is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Reparented to pid 1 means the service was gone before the death signal was armed, so nobody
    // would hear the icon; the helper ends with status 0.
    if (::getppid() == 1) return 0;
    if (!ui::DisplayReachable()) return kTrayNoDisplay;
    ui::ApplicationModule module;
    if (!ui::ApplicationModule::HasDisplay()) return kTrayNoDisplay;

    QSocketNotifier closed(channel, QSocketNotifier::Read);
    QObject::connect(&closed, &QSocketNotifier::activated, [channel] {
        uint32_t ignored = 0;
        const ssize_t got = ::recv(channel, &ignored, sizeof ignored, MSG_DONTWAIT);
        // Readable with zero bytes is end of file, and any error but EAGAIN or EINTR also quits; a
        // stray message from the service is drained and ignored.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) QCoreApplication::quit();
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::commitDataRequest, &closed,
                         [channel] { Send(channel, kTraySessionEnd); });
    // tray must live until exec returns, since destroying it would take down the icon and its
    // menu.
    TrayIcon tray = ShowTrayIcon(resourceId, [channel](uint32_t command) { Send(channel, command); });
    Send(channel, kTrayShown);
    return QApplication::exec();
}

} // namespace cmlib
