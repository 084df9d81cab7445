#include "kzint/app/capture_outcomes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>

namespace kzint {

TrayNotice NoticeOf(const kzhook_outcome& outcome) {
    TrayNotice notice{outcome.title ? outcome.title : "", outcome.text ? outcome.text : "", {}};
    if (outcome.destination == KZHOOK_TO_CLIPBOARD && outcome.pixels && outcome.width > 0 && outcome.height > 0)
        notice.picture = QImage(static_cast<const uchar*>(outcome.pixels), outcome.width, outcome.height,
                                outcome.bytesPerLine, QImage::Format_RGB32)
                             .copy();
    return notice;
}

void ServeClipboard(const TrayNotice& notice) {
    if (!notice.picture.isNull()) QGuiApplication::clipboard()->setImage(notice.picture);
}

void ForwardOutcomeToTray(void*, const kzhook_outcome* outcome) {
    if (!outcome) return;
    const TrayNotice notice = NoticeOf(*outcome);
    if (SendTrayNotice(notice)) return;
    ServeClipboard(notice);
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(notice.title.c_str()),
                                QString::fromUtf8(notice.text.c_str()), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setTextFormat(Qt::PlainText);
    box->show();
}

} // namespace kzint
