/*
 * Sends one Notify call to the desktop notification server on the session bus and does not wait
 * for its reply.
 */
#include "kzint/app/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace kzint {

namespace {
// A server that has not answered by then never will; Qt drops the call.
constexpr int kAnswerTimeoutMs = 5000;
} // namespace

bool ShowDesktopNotification(const std::string& title, const std::string& text, int showMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
    // Notify's arguments in order: application name, 0 to ask for a new notification rather than
    // replace one, icon, summary, body, no actions, no hints, and showMs as the expiry.
    call << QString("Glass pane") << uint(0) << QString("glasspane-kzint") << QString::fromStdString(title)
         << QString::fromStdString(text) << QStringList() << QVariantMap() << showMs;
    bus.asyncCall(call, kAnswerTimeoutMs);
    return true;
}

} // namespace kzint
