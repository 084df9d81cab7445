#pragma once
#include "cmlib/thread/lite_thread.h"
#include "kzint/app/module.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QMenu;
class QMessageBox;
class QSystemTrayIcon;

namespace platform {
class NamedEvent;
} // namespace platform

namespace kzint {

class ActionReceiver;
class TrayNoticeReceiver;
struct CaptureAction;
struct TrayNotice;

namespace x11 {
class HotKeyRegistry;
} // namespace x11

// The tray instance's hidden main window: it owns the notification-area icon
// with its menu and the six Print hot keys, and its worker thread watches the
// program's settings key (icon shown or not) and the instance event (stop
// request from /kill).
class CMainDlg final : public QObject, public cmlib::CLiteThreadWrapper {
public:
    static constexpr uint32_t kQuitCode = 2;

    explicit CMainDlg(CKZIntModule& module);
    ~CMainDlg() override;

    // Builds the hidden dialog 129 and initialises it (icon, watcher). False
    // when the dialog can't be built.
    bool Create();
    QDialog* Window() const { return dialog_.data(); }

    // What registering the six hot keys came to: the ones another program
    // holds (indexes into the hot key table) and the first other failure.
    struct HotKeyRegistration {
        std::vector<size_t> held;
        int otherError = 0;
    };
    // Adds the six atoms and registers the hot keys in table order; the ones
    // that can be had are registered whatever becomes of the others.
    HotKeyRegistration RegisterHotKeys();
    void UnregisterHotKeys();
    // Says once, without stopping anything, which hot keys the program goes
    // without and why.
    void ReportHotKeys(const HotKeyRegistration& registration);

    // The settings watcher.
    uint32_t Run() override;

    void OnCommand(uint32_t commandId);
    bool HasTrayIcon() const { return tray_ != nullptr; }
    QSystemTrayIcon* TrayIcon() const { return tray_.get(); }

    // A capture that arrived, here or in a copy of the program: a balloon
    // names where it went; a clipboard picture is served from here.
    void ShowOutcome(const TrayNotice& notice);

    // A capture action handed over by a command bound to a key in the
    // compositor or window manager: as the hot keys capture, here.
    void RunAction(const CaptureAction& action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    void ApplyIconSetting();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void OnExit();
    void ShowNotice(const std::string& caption, const std::string& text);

    CKZIntModule& module_;
    QPointer<QDialog> dialog_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> menu_;
    platform::NamedEvent* instanceEvent_;
    std::unique_ptr<x11::HotKeyRegistry> hotKeys_;
    QPointer<QMessageBox> notice_;
    std::unique_ptr<TrayNoticeReceiver> notices_;
    std::unique_ptr<ActionReceiver> actions_;
};

} // namespace kzint
