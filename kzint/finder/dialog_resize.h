#pragma once
#include "cmlib/ui/dialog_builder.h"

#include <QRect>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <span>
#include <vector>

namespace kzint {

enum DialogResizeFlags : uint32_t {
    DLSZ_SIZE_X = 1, // follows the width
    DLSZ_SIZE_Y = 2, // follows the height
    DLSZ_MOVE_X = 4, // keeps its distance from the right edge
    DLSZ_MOVE_Y = 8, // keeps its distance from the bottom edge
};

struct DialogResizeEntry {
    uint32_t controlId;
    uint32_t flags;
};

// Keeps the controls of a dialog's layout map at their distances from the
// right and bottom edges when the dialog's size changes. T supplies
// Dialog() and the static GetDlgResizeMap().
template <typename T>
class CDialogResize {
public:
    virtual ~CDialogResize() = default;

    // Takes the initial client size and the controls' initial rectangles.
    void DlgResize_Init() {
        QWidget* dialog = static_cast<T*>(this)->Dialog();
        initialSize_ = dialog->size();
        items_.clear();
        for (const DialogResizeEntry& entry : T::GetDlgResizeMap())
            if (QWidget* control = cmlib::ui::FindControl(dialog, entry.controlId))
                items_.push_back({control, entry.flags, control->geometry()});
    }

    // Places the mapped controls for a client size, from their initial places.
    void DlgResize_UpdateLayout(QSize size) {
        const int dx = size.width() - initialSize_.width();
        const int dy = size.height() - initialSize_.height();
        for (const Item& item : items_) {
            QRect r = item.initial;
            if (item.flags & DLSZ_MOVE_X) r.translate(dx, 0);
            if (item.flags & DLSZ_MOVE_Y) r.translate(0, dy);
            if (item.flags & DLSZ_SIZE_X) r.setWidth(r.width() + dx);
            if (item.flags & DLSZ_SIZE_Y) r.setHeight(r.height() + dy);
            item.control->setGeometry(r);
        }
    }

private:
    struct Item {
        QWidget* control;
        uint32_t flags;
        QRect initial;
    };
    QSize initialSize_;
    std::vector<Item> items_;
};

} // namespace kzint
