/*
 * Shows a non-modal Ok box that deletes itself when closed.
 */
#include "kzint/app/modeless_box.h"

namespace kzint {

QMessageBox* ShowModelessBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text) {
    auto* box =
        new QMessageBox(icon, QString::fromUtf8(caption.c_str()), QString::fromUtf8(text.c_str()), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // Plain format: tags in the text are shown, not rendered.
    box->setTextFormat(Qt::PlainText);
    box->show();
    return box;
}

} // namespace kzint
