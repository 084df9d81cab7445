#pragma once
#include "cmlib/env/resources.h"

#include <cstdint>
#include <functional>
#include <memory>

class QDialog;
class QFont;
class QRect;
class QWidget;

namespace cmlib::ui {

// Style bits of a dialog template (res::Dialog::style).
enum DialogStyle : uint32_t {
    kDialogCaption = 0x1,    // title bar with the caption
    kDialogSystemMenu = 0x2, // close button
    kDialogModalFrame = 0x4, // fixed size
    kDialogPopup = 0x8,      // a top-level window of its own
};

// Style bits of a control (res::DialogControl::style).
enum ControlStyle : uint32_t {
    kControlDisabled = 0x1,
    kControlHidden = 0x2,
    kControlMultiline = 0x4, // edit controls
    kControlReadOnly = 0x8,  // edit controls
    kControlPassword = 0x10, // edit controls
};

// Dialog units: a quarter of the font's average character width across,
// an eighth of its height down.
struct DialogUnits {
    double x = 1, y = 1;
    static DialogUnits Of(const QFont& font);
    QRect ToPixels(int x, int y, int width, int height) const;
};

// Called with the control id of a button that was clicked.
using CommandHandler = std::function<void(uint32_t commandId)>;

// Builds a dialog and its controls from a template. Controls are found by id
// (FindControl). The dialog is not shown.
std::unique_ptr<QDialog> BuildDialog(const res::Dialog& dialog, QWidget* parent = nullptr,
                                     const CommandHandler& onCommand = {});
QWidget* FindControl(QWidget* dialog, uint32_t controlId);

} // namespace cmlib::ui
