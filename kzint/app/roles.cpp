#include "kzint/app/roles.h"
#include "cmlib/service/exclusive_name.h"
#include "cmlib/service/instance_event.h"
#include "cmlib/thread/text.h"
#include "kzhook/kzhook.h"
#include "kzint/app/shared_handles.h"
#include "kzint/finder/finder_dlg.h"
#include "kzint/tray/main_dlg.h"
#include "kzint/x11/window_query.h"

#include <QApplication>
#include <QDialog>


namespace kzint {

namespace {

constexpr uint32_t kTrayFlags = cmlib::EXCL_DESKTOP | cmlib::EXCL_SESSION;
constexpr uint32_t kDesktopFlags = cmlib::EXCL_DESKTOP;

// The window of the copy that already runs, when it has one.
void BringExistingToFront(const uint32_t* handle) {
    if (!handle || *handle == 0) return;
    x11::XConnection x;
    x11::BringToFront(x, *handle);
}

} // namespace

int RunTray(CKZIntModule& module) {
    if (cmlib::IsInstanceEventRunning(kInstanceBase, kTrayFlags)) return 0;
    if (!module.InitUserInterface()) {
        module.ShowError("No X display to show the notification-area icon on.");
        return 0;
    }
    CMainDlg mainDlg(module);
    if (!mainDlg.Create()) return 0;
    if (int error = mainDlg.RegisterHotKeys(); error != 0) {
        module.ShowError(cmlib::SystemErrorText(error));
        return 0;
    }
    int result = QApplication::exec();
    mainDlg.UnregisterHotKeys();
    return result;
}

int RunSettings(int page) {
    SharedWindowHandles handles;
    if (cmlib::IsInstanceEventRunning(kSettingsBase, kDesktopFlags)) {
        BringExistingToFront(handles.Settings());
        return 0;
    }
    kzSettingsEx(page, handles.Settings());
    return 0;
}

int RunStopRequest() {
    cmlib::SignalInstanceEvent(kInstanceBase, kTrayFlags);
    return 0;
}

int RunFinder(CKZIntModule& module) {
    if (!module.InitUserInterface()) {
        module.ShowError("No X display to show the dialog on.");
        return 0;
    }
    SharedWindowHandles handles;
    if (cmlib::IsInstanceEventRunning(kFinderBase, kDesktopFlags)) {
        BringExistingToFront(handles.Finder());
        return 0;
    }
    CFinderDlg finder;
    if (!finder.Create()) return 0;
    finder.Dialog()->show();
    if (uint32_t* shared = handles.Finder()) *shared = uint32_t(finder.Dialog()->winId());
    return QApplication::exec();
}

int RunCommand(CKZIntModule& module, const Command& command) {
    switch (command.role) {
    case Role::Tray: return RunTray(module);
    case Role::Settings: return RunSettings(command.page);
    case Role::Kill: return RunStopRequest();
    case Role::Finder: return RunFinder(module);
    case Role::Nothing: break;
    }
    return 0;
}

} // namespace kzint
