/*
 * Turns a capture component's outcome into a tray notice and routes it: to the tray instance when
 * SendTrayNotice takes it, otherwise into this process's clipboard and a modeless box.
 */
#include "kzint/app/capture_outcomes.h"
#include "cmlib/ui/clipboard.h"
#include "kzint/app/modeless_box.h"

namespace kzint {

TrayNotice NoticeOf(const kzhook_outcome& outcome) {
    TrayNotice notice{outcome.title ? outcome.title : "", outcome.text ? outcome.text : "", {}};
    // Only clipboard captures carry a picture; copy() detaches it from the outcome's pixel buffer,
    // which the QImage only wraps.
    if (outcome.destination == KZHOOK_TO_CLIPBOARD && outcome.pixels && outcome.width > 0 && outcome.height > 0)
        notice.picture = QImage(static_cast<const uchar*>(outcome.pixels), outcome.width, outcome.height,
                                outcome.bytesPerLine, QImage::Format_RGB32)
                             .copy();
    return notice;
}

void ServeClipboard(const TrayNotice& notice) {
    if (!notice.picture.isNull()) cmlib::ui::SetClipboardImage(notice.picture);
}

void ForwardOutcomeToTray(void*, const kzhook_outcome* outcome) {
    if (!outcome) return;
    const TrayNotice notice = NoticeOf(*outcome);
    if (SendTrayNotice(notice)) return;
    ServeClipboard(notice);
    ShowModelessBox(QMessageBox::Information, notice.title, notice.text);
}

} // namespace kzint
