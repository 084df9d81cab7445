/*
 * Turns a dialog template into a QDialog. Window and control sizes come from dialog units computed
 * by DialogUnits::Of for the template's font, and MakeControl picks a Qt widget from each
 * control's kind text. Every widget is tagged with its control id in a dynamic property, which
 * FindControl later searches. That search works only because BuildDialog makes every control a
 * direct child of the dialog. Button clicks reach the CommandHandler with the control's id.
 */
#include "cmlib/ui/dialog_builder.h"
#include "cmlib/ui/icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace cmlib::ui {

namespace {

// Dynamic property holding a control's id; BuildDialog writes it and FindControl reads it.
constexpr const char* kControlIdProperty = "glasspaneControlId";

QLabel* Label(const res::DialogControl& control, Qt::Alignment alignment, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(control.text ? control.text : ""), parent);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// Text such as "#7" or "7" names icon resource 7, and text that is not a number parses as 0. The
// pixmap is drawn square at the larger side of the control's rectangle, and the label stays empty
// when no icon is found.
QWidget* IconLabel(const res::DialogControl& control, QWidget* parent, const QRect& rect) {
    auto* label = new QLabel(parent);
    std::string_view text = control.text ? control.text : "";
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    uint32_t iconId = uint32_t(std::strtoul(std::string(text).c_str(), nullptr, 10));
    QIcon icon = ResourceIcon(iconId);
    int edge = std::max(rect.width(), rect.height());
    if (!icon.isNull()) label->setPixmap(icon.pixmap(edge, edge));
    return label;
}

QWidget* MakeControl(const res::DialogControl& control, QWidget* parent, const QRect& rect,
                     const CommandHandler& onCommand) {
    std::string_view kind = control.kind ? control.kind : "";
    QString text = QString::fromUtf8(control.text ? control.text : "");
    if (kind == "BUTTON" || kind == "PUSHBUTTON" || kind == "DEFPUSHBUTTON") {
        auto* button = new QPushButton(text, parent);
        if (kind == "DEFPUSHBUTTON") button->setDefault(true);
        if (onCommand) QObject::connect(button, &QPushButton::clicked, [onCommand, id = control.id] { onCommand(id); });
        return button;
    }
    if (kind == "CHECKBOX" || kind == "AUTOCHECKBOX") return new QCheckBox(text, parent);
    if (kind == "RADIOBUTTON" || kind == "AUTORADIOBUTTON") return new QRadioButton(text, parent);
    if (kind == "GROUPBOX") return new QGroupBox(text, parent);
    if (kind == "LTEXT" || kind == "STATIC") return Label(control, Qt::AlignLeft, parent);
    if (kind == "CTEXT") return Label(control, Qt::AlignHCenter, parent);
    if (kind == "RTEXT") return Label(control, Qt::AlignRight, parent);
    if (kind == "ICON") return IconLabel(control, parent, rect);
    if (kind == "COMBOBOX") return new QComboBox(parent);
    if (kind == "LISTBOX") return new QListWidget(parent);
    if (kind == "EDITTEXT") {
        if (control.style & kControlMultiline) {
            auto* edit = new QPlainTextEdit(text, parent);
            edit->setReadOnly(control.style & kControlReadOnly);
            return edit;
        }
        auto* edit = new QLineEdit(text, parent);
        edit->setReadOnly(control.style & kControlReadOnly);
        if (control.style & kControlPassword) edit->setEchoMode(QLineEdit::Password);
        return edit;
    }
    return new QWidget(parent); // an unknown kind still holds its place and id
}

} // namespace

DialogUnits DialogUnits::Of(const QFont& font) {
    QFontMetrics metrics(font);
    // The average over the alphabet, rounded as dialogs have always done it:
    // the font's own average width is narrower than running text in most
    // fonts here, and texts laid out for dialog units would not fit.
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits units;
    // Example: an alphabet advance of 364 px gives 364/26 = 14 and (14+1)/2 = 7, so x = 1.75 and
    // four horizontal units are 7 px. A height of 13 px gives y = 1.625, eight units per line. The
    // max keeps both factors above zero for degenerate metrics.
    units.x = std::max(1, (alphabet / 26 + 1) / 2) / 4.0;
    units.y = std::max(1, metrics.height()) / 8.0;
    return units;
}

// Each value is scaled and rounded on its own, so with x = 1.75 a left of 7 maps to 12 px and a
// width of 40 to 70 px.
QRect DialogUnits::ToPixels(int left, int top, int width, int height) const {
    return QRect(int(std::lround(left * x)), int(std::lround(top * y)), int(std::lround(width * x)),
                 int(std::lround(height * y)));
}

std::unique_ptr<QDialog> BuildDialog(const res::Dialog& dialog, QWidget* parent, const CommandHandler& onCommand) {
    auto window = std::make_unique<QDialog>(parent);
    window->setWindowTitle(QString::fromUtf8(dialog.caption ? dialog.caption : ""));
    QFont font = window->font();
    // Template fonts such as "MS Shell Dlg" are rarely installed; the family
    // then falls back to the default sans font, the point size stays.
    if (dialog.fontFace && *dialog.fontFace) font.setFamilies({QString::fromUtf8(dialog.fontFace), font.family()});
    if (dialog.fontPointSize > 0) font.setPointSize(dialog.fontPointSize);
    window->setFont(font);
    DialogUnits units = DialogUnits::Of(font);

    // CustomizeWindowHint drops the default title-bar buttons, so only the hints added for the
    // template's style bits appear.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (dialog.style & kDialogCaption) flags |= Qt::WindowTitleHint;
    if (dialog.style & kDialogSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);
    QRect client = units.ToPixels(0, 0, dialog.width, dialog.height);
    // With a modal frame the minimum and maximum size are equal; otherwise the template size is
    // only the starting size.
    if (dialog.style & kDialogModalFrame)
        window->setFixedSize(client.size());
    else
        window->resize(client.size());

    for (const res::DialogControl& control : dialog.controls) {
        QRect rect = units.ToPixels(control.x, control.y, control.width, control.height);
        QWidget* widget = MakeControl(control, window.get(), rect, onCommand);
        // Every control, group boxes included, is a direct child of the window with absolute
        // geometry, so a group box does not hold the controls drawn inside it.
        widget->setGeometry(rect);
        widget->setProperty(kControlIdProperty, control.id);
        widget->setObjectName(QString::number(control.id));
        widget->setEnabled(!(control.style & kControlDisabled));
        widget->setVisible(!(control.style & kControlHidden));
    }
    return window;
}

QWidget* FindControl(QWidget* dialog, uint32_t controlId) {
    // Matching is done on the id property rather than the object name. The isValid test stops
    // children without the property, whose value reads as 0, from matching id 0.
    if (!dialog) return nullptr;
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->property(kControlIdProperty).toUInt() == controlId && child->property(kControlIdProperty).isValid())
            return child;
    return nullptr;
}

} // namespace cmlib::ui
