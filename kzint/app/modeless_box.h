#pragma once
#include <QMessageBox>

#include <string>

namespace kzint {

// A message box that blocks nothing: the program goes on while it is open,
// and it deletes itself when closed.
QMessageBox* ShowModelessBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text);

} // namespace kzint
