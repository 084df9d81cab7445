#pragma once
#include "kzint/finder/dialog_resize.h"
#include "kzint/finder/dialog_toggle.h"
#include "kzint/minihtml/mini_html_ctrl.h"
#include "kzint/resources/resource.h"
#include "kzint/x11/window_query.h"
#include "kzint/x11/x_connection.h"

#include <QCursor>
#include <QDialog>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class QComboBox;
class QLabel;

namespace kzint {

// The manual capture dialog: the user drags the finder tool onto any window,
// which is framed while the pointer is over it; Save then has the capture
// component capture the window picked last.
class CFinderDlg final : public QObject,
                         public CDialogResize<CFinderDlg>,
                         public CDialogToggle<CFinderDlg, ids::kStatusTopMarker, ids::kStatusBottomMarker,
                                              ids::kStatusToggle, ids::kStatusCollapsed, ids::kStatusExpanded> {
public:
    static constexpr uint32_t kQuitCode = 2;
    static constexpr int kFrameWidth = 3;
    static constexpr int kSaveDelayMs = 500;
    static constexpr size_t kMaxClassName = 98;
    enum SaveMode { kSaveDefault = 0, kSaveFile = 1, kSavePrinter = 2, kSaveClipboard = 3 };

    CFinderDlg();
    ~CFinderDlg() override;

    // Builds dialog 130 and initialises it. False when it can't be built.
    bool Create();
    QDialog* Dialog() const { return dialog_.data(); }
    static std::span<const DialogResizeEntry> GetDlgResizeMap();

    void Toggle() override;

    // The steps of a pick, as the mouse drives them.
    void BeginDrag();
    void Track(QPoint cursor);
    void EndDrag();
    void Save();
    void Close();
    // The save mode the list shows (the finder started as a capture action).
    void SelectSaveMode(SaveMode mode);

    uint32_t Target() const noexcept { return target_; }
    bool IsDragging() const noexcept { return dragging_; }
    QLabel* StatusControl() const;

    // The status text of a picked window.
    static std::string StatusText(QPoint cursor, uint32_t window, const std::string& className,
                                  const x11::ScreenRect& rect);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    void OnCommand(uint32_t id);
    bool Ignored(const x11::XConnection& x, uint32_t window) const;
    // Before the dialog goes: its controls' destruction must not reach filters
    // that look at them.
    void DetachFilters();
    // The process's shared X connection: one the server did not answer on is
    // given up, and the next pointer move opens a new one.
    static std::shared_ptr<x11::XConnection> Display();

    QPointer<QDialog> dialog_;
    QComboBox* saveModes_ = nullptr;
    std::array<CMiniHtmlCtrl, 3> html_;
    uint32_t target_ = 0;
    uint32_t framed_ = 0; // the window the frame is drawn on: the target's frame window where it has one
    bool dragging_ = false;
    QCursor finderCursor_;
    QPixmap toolTarget_;
    QPixmap toolEmpty_;
};

} // namespace kzint
