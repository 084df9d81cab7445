/*
 * Puts a picture on the clipboard. On Qt's Wayland platform it first pipes the picture as a PNG to
 * wl-copy, if one is found on the PATH. It falls back to Qt's own clipboard when wl-copy is
 * missing or HandToWlCopy reports a failure.
 */
#include "cmlib/ui/clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

namespace cmlib::ui {

namespace {

// wl-copy reads the picture, forks a server and returns at once.
constexpr int kWlCopyTimeoutMs = 5000;

bool HandToWlCopy(const QString& program, const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return false;
    QProcess copy;
    // The server it leaves behind must not hold pipes of ours open.
    copy.setStandardOutputFile(QProcess::nullDevice());
    copy.setStandardErrorFile(QProcess::nullDevice());
    copy.start(program, {QStringLiteral("--type"), QStringLiteral("image/png")});
    if (!copy.waitForStarted(kWlCopyTimeoutMs)) return false;
    copy.write(png);
    copy.closeWriteChannel();
    // A wl-copy that has not exited within the timeout is killed and reaped, so no child is left
    // running, and the call counts as failed so the caller falls back to Qt's clipboard.
    if (!copy.waitForFinished(kWlCopyTimeoutMs)) {
        copy.kill();
        copy.waitForFinished(kWlCopyTimeoutMs);
        return false;
    }
    return copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
}

} // namespace

void SetClipboardImage(const QImage& image) {
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        const QString wlCopy = QStandardPaths::findExecutable(QStringLiteral("wl-copy"));
        if (!wlCopy.isEmpty() && HandToWlCopy(wlCopy, image)) return;
    }
    QGuiApplication::clipboard()->setImage(image);
}

} // namespace cmlib::ui
