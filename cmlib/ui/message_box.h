#pragma once
#include <string>

namespace cmlib::ui {

enum class MessageIcon { None, Information, Warning, Error, Question };

// A modal message box with an OK button and no owner; runs its own event loop
// (and a QApplication for the time being when the program has none). Without
// a display, caption and text go to standard error and it returns at once.
void ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon);

} // namespace cmlib::ui
