#include "cmlib/ui/message_box.h"
#include "cmlib/ui/application_module.h"

#include <QMessageBox>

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
} // namespace

void ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
    ApplicationModule module;
    QMessageBox box(ToQt(icon), QString::fromLocal8Bit(caption.c_str()), QString::fromLocal8Bit(text.c_str()),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace cmlib::ui
