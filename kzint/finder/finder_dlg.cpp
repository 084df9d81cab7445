/*
 * Runs the manual window picker on X11. Create builds the dialog from its resource template, and
 * OnInitDialog sets up the controls with the status area collapsed. A left press on the finder
 * tool starts a drag under a mouse grab. The event filter passes each pointer move to Track, which
 * frames the window under the pointer and fills in the status text; the release ends the drag.
 * Save hides the dialog, captures the window picked last to the destination chosen in the list,
 * and shows the dialog again. Close, or closing the window, ends the application's event loop.
 */
#include "kzint/finder/finder_dlg.h"
#include "cmlib/ui/icons.h"
#include "kzhook/kzhook.h"
#include "kzint/x11/client_window.h"
#include "kzint/x11/reply_deadline.h"
#include "kzint/x11/window_frame.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <iterator>

namespace kzint {

namespace {

// These are the controls below the status area: the bottom marker widens with the dialog, and the
// buttons keep to its lower right corner.
constexpr DialogResizeEntry kResizeMap[] = {
    {ids::kStatusBottomMarker, DLSZ_SIZE_X | DLSZ_MOVE_Y},
    {ids::kSaveButton, DLSZ_MOVE_X | DLSZ_MOVE_Y},
    {ids::kCloseButton, DLSZ_MOVE_X | DLSZ_MOVE_Y},
    {ids::kStatusToggle, DLSZ_MOVE_X | DLSZ_MOVE_Y},
};

// The cross-hair drawn in bitmap 107 is centred here.
constexpr QPoint kToolCrossHair{15, 18};
// The point of the cursor's picture that does the pointing.
constexpr QPoint kCursorHotSpot{15, 15};

QPixmap ResourcePixmap(const cmlib::res::Image* image) {
    QPixmap pixmap;
    if (image) pixmap.loadFromData(image->png.data(), uint(image->png.size()), "PNG");
    return pixmap;
}

QString Text(uint32_t id) { return QString::fromUtf8(cmlib::res::ResourceInstance().StringOr(id).c_str()); }

} // namespace

CFinderDlg::CFinderDlg() = default;

CFinderDlg::~CFinderDlg() {
    // A drag cut short still has its frame on the screen; after EndDrag the frame is already gone.
    if (target_ && dragging_)
        if (const auto x = Display()) x11::RemoveFrame(*x, framed_);
    DetachFilters();
    // The pointer is null when a deletion queued by Close has already run, so nothing is deleted
    // twice.
    delete dialog_.data();
}

void CFinderDlg::DetachFilters() {
    // Does nothing once the dialog is gone, so Close and the destructor may both call it.
    if (!dialog_) return;
    dialog_->removeEventFilter(this);
    if (QWidget* tool = cmlib::ui::FindControl(dialog_, ids::kFinderTool)) tool->removeEventFilter(this);
    for (CMiniHtmlCtrl& html : html_)
        if (QLabel* label = html.Label()) label->removeEventFilter(&html);
}

std::span<const DialogResizeEntry> CFinderDlg::GetDlgResizeMap() { return kResizeMap; }

std::shared_ptr<x11::XConnection> CFinderDlg::Display() { return x11::XConnection::Shared(x11::ReplyDeadline()); }

bool CFinderDlg::Create() {
    const cmlib::res::ResourceModule& resources = cmlib::res::ResourceInstance();
    const cmlib::res::Dialog* templ = resources.FindDialog(ids::kFinderDialog);
    if (!templ) return false;
    // Each control's command reaches OnCommand by its id.
    dialog_ = cmlib::ui::BuildDialog(*templ, nullptr, [this](uint32_t id) { OnCommand(id); }).release();
    dialog_->setWindowFlag(Qt::WindowMinimizeButtonHint);
    // The template's texts were laid out for a narrow face; a condensed one
    // keeps them within their controls.
    QFont narrow = dialog_->font();
    narrow.setStretch(QFont::SemiCondensed);
    dialog_->setFont(narrow);
    // The filter handles the dialog's own mouse and close events; see eventFilter.
    dialog_->installEventFilter(this);
    // Escape rejects a dialog; here it closes like the Close button.
    QObject::connect(dialog_, &QDialog::rejected, this, [this] { Close(); });

    toolTarget_ = ResourcePixmap(resources.FindBitmap(ids::kFinderToolTarget));
    toolEmpty_ = ResourcePixmap(resources.FindBitmap(ids::kFinderToolEmpty));
    if (const cmlib::res::Image* cursor = resources.FindCursor(ids::kFinderCursor))
        finderCursor_ = QCursor(ResourcePixmap(cursor), kCursorHotSpot.x(), kCursorHotSpot.y());
    OnInitDialog();
    return true;
}

void CFinderDlg::OnInitDialog() {
    QWidget* dialog = dialog_;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    }
    for (uint32_t marker : {ids::kStatusTopMarker, ids::kStatusBottomMarker})
        if (auto* line = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog, marker)))
            line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    // With collapsed false, this first toggle collapses the dialog. The overriding Toggle then
    // hides the status text.
    InitToggle(false);
    dialog->setWindowIcon(cmlib::ui::ResourceIcon(ids::kProgramIcon));

    const uint32_t htmlIds[] = {ids::kHelpText, ids::kSaveHint, ids::kStatusText};
    // html_ and htmlIds are paired by position.
    for (size_t i = 0; i < html_.size(); ++i)
        html_[i].Attach(qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog, htmlIds[i])));

    if (auto* tool = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog, ids::kFinderTool))) {
        tool->setPixmap(toolTarget_);
        // A bitmap control takes the size of its bitmap.
        tool->resize(toolTarget_.size());
        tool->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        tool->installEventFilter(this);
    }
    saveModes_ = qobject_cast<QComboBox*>(cmlib::ui::FindControl(dialog, ids::kSaveModeList));
    if (saveModes_) {
        // The template's height includes the drop-down list.
        saveModes_->resize(saveModes_->width(), saveModes_->sizeHint().height());
        for (uint32_t id : {ids::kSaveModeDefault, ids::kSaveModeFile, ids::kSaveModePrinter, ids::kSaveModeClipboard})
            saveModes_->addItem(Text(id));
        saveModes_->setCurrentIndex(saveModes_->findText(Text(ids::kSaveModeDefault), Qt::MatchExactly));
        // "Save &mode:" is the list's label: its mnemonic moves the focus there.
        for (QLabel* label : dialog->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->text().contains('&') && !label->property("glasspaneControlId").toUInt())
                label->setBuddy(saveModes_);
    }
}

void CFinderDlg::Toggle() {
    CDialogToggle::Toggle();
    if (QLabel* status = StatusControl()) status->setVisible(!IsCollapsed());
}

QLabel* CFinderDlg::StatusControl() const {
    return qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog_, ids::kStatusText));
}

bool CFinderDlg::eventFilter(QObject* watched, QEvent* event) {
    QWidget* tool = cmlib::ui::FindControl(dialog_, ids::kFinderTool);
    if (watched == tool && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OnCommand(ids::kFinderTool);
        return true;
    }
    // While the dialog holds the grab, its moves and releases arrive here and are consumed whether
    // or not a drag is running.
    if (watched == dialog_) {
        switch (event->type()) {
        case QEvent::MouseMove:
            if (dragging_) Track(QCursor::pos());
            return true;
        case QEvent::MouseButtonRelease:
            if (dragging_) EndDrag();
            return true;
        case QEvent::Close:
            // The close event is ignored so that Qt does not close the window itself; Close tears
            // the dialog down and ends the loop instead.
            event->ignore();
            OnCommand(ids::kCloseButton);
            return true;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CFinderDlg::OnCommand(uint32_t id) {
    switch (id) {
    case ids::kFinderTool: BeginDrag(); break;
    case ids::kSaveButton: Save(); break;
    case ids::kCloseButton: Close(); break;
    case ids::kStatusToggle: Toggle(); break;
    default: break;
    }
}

void CFinderDlg::BeginDrag() {
    QLabel* tool = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog_, ids::kFinderTool));
    if (!tool) return;
    dragging_ = true;
    tool->setPixmap(toolEmpty_);
    // The pointer jumps onto the tool's cross-hair, 15 right and 18 down from its corner, so the
    // drag starts where the picture showed it.
    QCursor::setPos(tool->mapToGlobal(QPoint(0, 0)) + kToolCrossHair);
    // The grab's cursor replaces the one in force until the grab ends.
    dialog_->grabMouse(finderCursor_);
}

bool CFinderDlg::Ignored(const x11::XConnection& x, uint32_t window) const {
    // Skipping the current target means that staying over it redraws nothing. A zero or undrawable
    // window gives nothing to frame.
    if (window == 0 || window == target_ || !x11::IsDrawableWindow(x, window)) return true;
    const auto self = xcb_window_t(dialog_->winId());
    if (window == self) return true;
    // Everything under the dialog's top-level window is the dialog's own: its
    // controls and, where a window manager reparents, its frame and title bar.
    const xcb_window_t own = x11::TopLevelOf(x, self);
    return own != XCB_WINDOW_NONE && x11::TopLevelOf(x, window) == own;
}

void CFinderDlg::Track(QPoint cursor) {
    const auto x = Display();
    if (!x) return;
    // Over a window manager's title bar or border the user points at the
    // application's window, which the frame holds.
    uint32_t window = x11::ResolvePickedWindow(*x, x11::WindowFromPoint(*x, cursor.x(), cursor.y()));
    if (Ignored(*x, window)) return;
    // Rectangle and frame show what Save captures: a top-level window with its title bar.
    const uint32_t pictured = x11::CaptureWindowOf(*x, window);
    // A rectangle that can't be read appears in the status as an empty ScreenRect.
    auto rect = x11::WindowRect(*x, pictured);
    const std::string className = x11::ClassName(*x, window).substr(0, kMaxClassName);
    // A server that stopped answering on the way named no window: keep the last pick.
    if (!x->Usable()) return;
    if (QLabel* status = StatusControl())
        status->setText(
            QString::fromStdString(StatusText(cursor, window, className, rect.value_or(x11::ScreenRect{}))));
    // The old frame goes before the new one is drawn. framed_ may differ from target_, which is
    // the window the status names.
    if (target_) x11::RemoveFrame(*x, framed_);
    target_ = window;
    framed_ = pictured;
    x11::DrawFrame(*x, framed_, kFrameWidth);
}

void CFinderDlg::EndDrag() {
    dialog_->releaseMouse();
    if (target_)
        if (const auto x = Display()) x11::RemoveFrame(*x, framed_);
    if (auto* tool = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog_, ids::kFinderTool)))
        tool->setPixmap(toolTarget_);
    // Save becomes usable after any drag has ended.
    dragging_ = false;
    if (QWidget* save = cmlib::ui::FindControl(dialog_, ids::kSaveButton)) save->setEnabled(true);
}

void CFinderDlg::SelectSaveMode(SaveMode mode) {
    // The list holds the modes in their numbers' order.
    if (saveModes_ && int(mode) < saveModes_->count()) saveModes_->setCurrentIndex(int(mode));
}

void CFinderDlg::Save() {
    // With no list, or no item selected (-1), the lookup below falls back to the default
    // destination.
    const int mode = saveModes_ ? saveModes_->currentIndex() : kSaveDefault;
    dialog_->hide();
    // The screen repaints without the dialog before the capture.
    QTimer::singleShot(kSaveDelayMs, this, [this, mode] {
        static constexpr int kDestinations[] = {KZHOOK_TO_DEFAULT, KZHOOK_TO_FILE, KZHOOK_TO_PRINTER,
                                                KZHOOK_TO_CLIPBOARD};
        // target_ is read when the timer fires. The dialog comes back only if it still exists,
        // because Close may have deleted it in the meantime.
        kzSnapshotTo(target_,
                     mode >= 0 && mode < int(std::size(kDestinations)) ? kDestinations[mode] : KZHOOK_TO_DEFAULT);
        if (dialog_) dialog_->show();
    });
}

void CFinderDlg::Close() {
    DetachFilters();
    // Deletion waits for the event loop, so the handler now running can still use the dialog. The
    // exit is queued behind it and ends the loop with kQuitCode, 2.
    if (dialog_) dialog_->deleteLater();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(kQuitCode); }, Qt::QueuedConnection);
}

std::string CFinderDlg::StatusText(QPoint cursor, uint32_t window, const std::string& className,
                                   const x11::ScreenRect& rect) {
    static constexpr char kFormat[] =
        "<b>Status</b>:<br>X Pos: %d.<br>Y Pos: %d.<br>Window Handle: 0x%08X.<br>Class Name: %s.<br>"
        "RECT.left: %d.<br>RECT.top: %d.<br>RECT.right: %d.<br>RECT.bottom: %d.<br>";
    std::string name = className.substr(0, kMaxClassName);
    // This first pass only measures the text; e.g. window 0x3A00007 prints as 0x03A00007. The
    // second pass writes into a string of that length, and size() + 1 leaves room for the
    // terminator that std::string keeps.
    int length = std::snprintf(nullptr, 0, kFormat, cursor.x(), cursor.y(), window, name.c_str(), rect.left, rect.top,
                               rect.right, rect.bottom);
    // A negative length, from a formatting error, gives an empty text.
    std::string text(size_t(std::max(0, length)), '\0');
    std::snprintf(text.data(), text.size() + 1, kFormat, cursor.x(), cursor.y(), window, name.c_str(), rect.left,
                  rect.top, rect.right, rect.bottom);
    return text;
}

} // namespace kzint
