#pragma once
#include "cmlib/env/resources.h"
#include "cmlib/ui/dialog_builder.h"

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>

namespace kzint {

// Collapses and expands the lower part of a dialog: the part between a top
// marker and a bottom marker control. The button's text says which way the
// next toggle goes. T derives from CDialogResize as well, so that the controls
// below the bottom marker follow the dialog's edge.
template <typename T, uint32_t MarkerId, uint32_t BottomId, uint32_t ButtonId, uint32_t CollapsedTextId,
          uint32_t ExpandedTextId>
class CDialogToggle {
public:
    static constexpr int kMaxButtonText = 49;

    virtual ~CDialogToggle() = default;

    // With collapsed false, the toggle it runs collapses the dialog.
    virtual void InitToggle(bool collapsed) {
        T* self = static_cast<T*>(this);
        collapsed_ = collapsed;
        self->DlgResize_Init();
        QWidget* dialog = self->Dialog();
        QWidget* marker = cmlib::ui::FindControl(dialog, MarkerId);
        QWidget* bottom = cmlib::ui::FindControl(dialog, BottomId);
        difference_ = marker && bottom ? bottom->geometry().top() - marker->geometry().top() : 0;
        Toggle();
    }

    virtual void Toggle() {
        T* self = static_cast<T*>(this);
        QWidget* dialog = self->Dialog();
        const bool expanding = collapsed_;
        const int height = dialog->height() + (expanding ? difference_ : -difference_);
        dialog->setFixedSize(dialog->width(), height);
        self->DlgResize_UpdateLayout(dialog->size());
        if (auto* button = qobject_cast<QAbstractButton*>(cmlib::ui::FindControl(dialog, ButtonId))) {
            std::string text = cmlib::res::ResourceInstance().StringOr(expanding ? ExpandedTextId : CollapsedTextId);
            button->setText(QString::fromUtf8(text.substr(0, kMaxButtonText).c_str()));
        }
        if (QWidget* marker = cmlib::ui::FindControl(dialog, MarkerId)) marker->setVisible(expanding);
        collapsed_ = !collapsed_;
    }

    bool IsCollapsed() const noexcept { return collapsed_; }
    int HeightDifference() const noexcept { return difference_; }

protected:
    bool collapsed_ = false;
    int difference_ = 0;
};

} // namespace kzint
