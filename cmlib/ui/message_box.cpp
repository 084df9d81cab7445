#include "cmlib/ui/message_box.h"
#include "cmlib/ui/application_module.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>

#include <algorithm>
#include <cstdio>

namespace cmlib::ui {

namespace {
QMessageBox::Icon ToQt(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

// Our texts end lines with "\n\r" or "\r\n", meant as one line break each;
// a lone "\r" is a line break of its own.
QString DisplayText(const std::string& text) {
    QString shown = QString::fromLocal8Bit(text.c_str());
    shown.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

// Without a display a modal box is never seen, so nobody could ever close it.
bool CanShowWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void WriteToStandardError(const QString& caption, const QString& text) {
    QByteArray out = caption.toLocal8Bit() + '\n' + text.toLocal8Bit();
    if (!out.endsWith('\n')) out += '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
    ApplicationModule module;
    if (!CanShowWindows()) {
        // As if the only button had been pressed.
        WriteToStandardError(QString::fromLocal8Bit(caption.c_str()), DisplayText(text));
        return;
    }
    QMessageBox box(ToQt(icon), QString::fromLocal8Bit(caption.c_str()), DisplayText(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    // Tab-aligned columns must not wrap: the box grows to the longest line.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        int widest = 0;
        for (const QString& line : label->text().split(QLatin1Char('\n')))
            widest = std::max(
                widest, label->fontMetrics().boundingRect(QRect(0, 0, 4000, 100), Qt::TextExpandTabs, line).width());
        label->setMinimumWidth(widest + 8 * label->fontMetrics().averageCharWidth());
    }
    box.exec();
}

} // namespace cmlib::ui
