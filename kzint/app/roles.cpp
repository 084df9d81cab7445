#include "kzint/app/roles.h"
#include "cmlib/service/exclusive_name.h"
#include "cmlib/service/instance_event.h"
#include "cmlib/service/instance_text.h"
#include "cmlib/thread/text.h"
#include "cmlib/ui/application_module.h"
#include "image/capture_source_setting.h"
#include "kzhook/kzhook.h"
#include "kzint/app/capture_outcomes.h"
#include "kzint/app/modeless_box.h"
#include "kzint/app/shared_handles.h"
#include "kzint/app/window_action.h"
#include "kzint/finder/finder_dlg.h"
#include "kzint/resources/resource.h"
#include "kzint/tray/main_dlg.h"
#include "kzint/x11/reply_deadline.h"
#include "kzint/x11/window_query.h"
#include "platform/process.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace kzint {

namespace {

constexpr uint32_t kTrayFlags = cmlib::EXCL_DESKTOP | cmlib::EXCL_SESSION;
constexpr uint32_t kDesktopFlags = cmlib::EXCL_DESKTOP;

// The window of the copy that already runs, when it has one.
void BringExistingToFront(const uint32_t* handle) {
    if (!handle || *handle == 0) return;
    if (const auto x = x11::XConnection::Shared(x11::ReplyDeadline())) x11::BringToFront(*x, *handle);
}

// The instance event test of a role. nullopt: this process holds the marker
// and goes on. Else the role ends with the exit code returned: 0 when a copy
// of this user runs (its window, if it has one, brought to the front), 1 when
// another user's process holds the name, which the error box says.
std::optional<int> EndForAnotherInstance(CKZIntModule& module, std::string_view base, uint32_t flags,
                                         const uint32_t* runningWindow) {
    const cmlib::InstanceTest test = cmlib::TestInstanceEvent(base, flags);
    if (test.state == cmlib::InstanceState::Running) {
        BringExistingToFront(runningWindow);
        return 0;
    }
    if (test.state == cmlib::InstanceState::HeldByOtherUser) {
        module.InitUserInterface(); // the error box speaks the user's language
        module.ShowError(cmlib::InstanceNameTakenText("kzint", test));
        return 1;
    }
    return std::nullopt;
}

} // namespace

int RunTray(CKZIntModule& module) {
    if (auto exitCode = EndForAnotherInstance(module, kInstanceBase, kTrayFlags, nullptr)) return *exitCode;
    if (!module.InitUserInterface()) {
        module.ShowError("No X display to show the notification-area icon on.");
        return 0;
    }
    // Named once, as the services name theirs in their logs: the tray
    // instance's standard error is the session's log.
    std::fprintf(stderr, "kzint: %s\n", glasspane::image::ApplyCaptureSourceSetting().c_str());
    CMainDlg mainDlg(module);
    if (!mainDlg.Create()) return 0;
    // Every desktop binds Print to a tool of its own: the program goes on
    // with the keys it could have and says once which ones it goes without.
    mainDlg.ReportHotKeys(mainDlg.RegisterHotKeys());
    int result = QApplication::exec();
    mainDlg.UnregisterHotKeys();
    return result;
}

int RunSettings(CKZIntModule& module, int page) {
    SharedWindowHandles handles;
    if (auto exitCode = EndForAnotherInstance(module, kSettingsBase, kDesktopFlags, handles.Settings()))
        return *exitCode;
    kzSettingsEx(page, handles.Settings());
    return 0;
}

int RunStopRequest() {
    // The settings and finder markers share the tray instance's base as the
    // start of theirs: they are not tray instances.
    const cmlib::InstanceSelection trayInstances{
        std::string(kInstanceBase), kTrayFlags, {std::string(kSettingsBase), std::string(kFinderBase)}};
    return cmlib::StopInstancesAndReport("kzint", trayInstances) ? 0 : 1;
}

int RunFinder(CKZIntModule& module, const std::optional<CaptureAction>& action) {
    if (!module.InitUserInterface()) {
        module.ShowError("No X display to show the dialog on.");
        return 0;
    }
    SharedWindowHandles handles;
    if (auto exitCode = EndForAnotherInstance(module, kFinderBase, kDesktopFlags, handles.Finder())) return *exitCode;
    kzSetOutcomeListener(ForwardOutcomeToTray, nullptr);
    CFinderDlg finder;
    if (!finder.Create()) return 0;
    if (action) finder.SelectSaveMode(CFinderDlg::SaveMode(action->to));
    finder.Dialog()->show();
    // Say at once what the finder can't see, rather than let it pick nothing.
    if (platform::WaylandDisplay()) {
        const cmlib::res::ResourceModule& resources = cmlib::res::ResourceInstance();
        ShowModelessBox(QMessageBox::Information, resources.StringOr(ids::kNoticeCaption, "Glass pane"),
                        resources.StringOr(ids::kFinderWaylandNote));
    }
    if (uint32_t* shared = handles.Finder()) *shared = uint32_t(finder.Dialog()->winId());
    return QApplication::exec();
}

int RunCapture(CKZIntModule& module, const std::optional<CaptureAction>& action) {
    if (!action) {
        module.ShowError("Usage: " + CaptureActionUsage());
        return 1;
    }
    if (!module.InitUserInterface()) {
        module.ShowError("No X display to capture.");
        return 1;
    }
    // A tray instance that started meanwhile shows the outcome and keeps the
    // clipboard; else this process does, for as long as its box is open.
    kzSetOutcomeListener(ForwardOutcomeToTray, nullptr);
    const int done = RunCaptureAction(*action);
    // The outcome's box (deleted when closed) keeps the process, and with it
    // the clipboard it serves, until the user has read it.
    QEventLoop untilRead;
    int open = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(window) && window->isVisible()) {
            ++open;
            QObject::connect(window, &QObject::destroyed, &untilRead, [&] {
                if (--open == 0) untilRead.quit();
            });
        }
    if (open > 0) untilRead.exec();
    kzSetOutcomeListener(nullptr, nullptr);
    return done ? 0 : 1;
}

int RunCommand(CKZIntModule& module, const Command& command) {
    if (command.role != Role::Kill && command.role != Role::Nothing) {
        if (std::string wayland = cmlib::ui::WaylandWithoutXText(); !wayland.empty()) {
            module.ShowError(wayland);
            return 1;
        }
    }
    switch (command.role) {
    case Role::Tray: return RunTray(module);
    case Role::Settings: return RunSettings(module, command.page);
    case Role::Kill: return RunStopRequest();
    case Role::Finder: return RunFinder(module, command.action);
    case Role::Capture: return RunCapture(module, command.action);
    case Role::Nothing: break;
    }
    return 0;
}

} // namespace kzint
