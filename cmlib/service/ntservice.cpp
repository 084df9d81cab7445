/*
 * Runs a service in application mode. RunAsWindow checks the instance event, creates the Qt
 * application module, a hidden dialog and either a tray icon or a tray host process, and runs the
 * event loop between the OnPrepareRun and OnPrepareStop hooks before tearing the Qt objects down.
 * A close of the hidden window, the tray's Exit item and a session end all reach the base
 * handlers, which call PostQuit to queue the loop's exit and do nothing while serviceMode_ is set.
 * Strings are loaded once in the constructor, and SetInstanceName later appends to them.
 */
#include "cmlib/service/ntservice.h"
#include "cmlib/service/exclusive_name.h"
#include "cmlib/service/session_end.h"
#include "cmlib/service/tray_icon.h"
#include "cmlib/service/tray_process.h"
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/dialog_builder.h"
#include "platform/process.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QPointer>
#include <QSystemTrayIcon>

#include <cerrno>
#include <cstdio>

namespace cmlib {

namespace {

constexpr uint32_t kServiceInstanceFlags = EXCL_SESSION | EXCL_DESKTOP;
constexpr uint32_t kHiddenDialogId = 129; // every service's hidden window

std::string LoadText(uint32_t id) {
    // Each string is cut to kMaxStringLength - 1, that is 1023 characters.
    return res::ResourceInstance().StringOr(id).substr(0, ntservice::kMaxStringLength - 1);
}

// Turns a close request to the hidden window into the Exit command, as the
// dialog manager does.
class CloseToCommand final : public QObject {
public:
    explicit CloseToCommand(std::function<void()> onClose) : onClose_(std::move(onClose)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
        // Ignoring the event keeps the dialog open, and returning true keeps it from reaching the
        // dialog; the service then ends through the Exit command.
        event->ignore();
        onClose_();
        return true;
    }

private:
    std::function<void()> onClose_;
};

} // namespace

struct ntservice::Window {
    QPointer<QDialog> dialog;
    // The filter is owned by the Window rather than by the dialog, and lives as long as the Window
    // does.
    std::unique_ptr<CloseToCommand> closeFilter;
    TrayIcon tray;
    std::unique_ptr<TrayProcess> trayHost;
};

// A zero fourthId leaves the fourth string empty without loading a resource.
ntservice::ntservice(const res::ResourceModule& moduleInstance, uint32_t nameId, uint32_t displayNameId,
                     uint32_t descriptionId, uint32_t fourthId, const char* /*messageModule*/)
    : moduleInstance_(moduleInstance),
      name_(LoadText(nameId)),
      displayName_(LoadText(displayNameId)),
      description_(LoadText(descriptionId)),
      fourthString_(fourthId ? LoadText(fourthId) : std::string()) {}

ntservice::~ntservice() {
    RemoveTrayIcon();
    DestroyHiddenWindow();
}

uint32_t ntservice::OnServiceControl(uint32_t control, uint32_t, void*) {
    constexpr uint32_t kStop = 1, kShutdown = 5, kNotImplemented = 120;
    // For example, control 1 gives 0 and control 4 gives 120.
    return control == kStop || control == kShutdown ? 0 : kNotImplemented;
}

std::string ntservice::GetServiceCommandLine() const {
    // After SetInstanceName("A") on service "svc", this gives: path -iname "A" -sname "svc$A",
    // because name_ already carries the suffix.
    std::string line = platform::ProgramPath();
    if (!instanceName_.empty()) line += " -iname \"" + instanceName_ + "\"";
    line += " -sname \"" + name_ + "\"";
    return line;
}

void ntservice::SetInstanceName(const std::string& instanceName) {
    if (instanceName.empty() || !SupportsInstances()) return;
    instanceName_ = instanceName;
    name_ += "$" + instanceName;
    displayName_ += "$" + instanceName;
}

bool ntservice::HasTrayIcon() const noexcept {
    return window_ && (window_->tray.icon || (window_->trayHost && window_->trayHost->Running()));
}

InstanceTest ntservice::TestInstanceOf(const char* identifier) {
    // In service mode the default InstanceTest (Free) is returned and no event is created.
    if (serviceMode_) return {};
    return TestInstanceEvent(identifier, kServiceInstanceFlags);
}

bool ntservice::StopInstancesOf(const char* identifier, std::string_view program,
                                const std::function<void(const StopReportLine&)>& log) {
    return StopInstancesAndReport(program, {identifier, kServiceInstanceFlags, {}}, log);
}

int32_t ntservice::RunAsWindow() {
    if (std::string wayland = ui::WaylandWithoutXText(); !wayland.empty()) {
        std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, name_.c_str(), wayland.c_str());
        return kNoXDisplay;
    }
    // This must be cleared before TestInstance, because TestInstanceOf skips the test while
    // serviceMode_ is set; clearing it also arms the stop handlers.
    serviceMode_ = false;
    loopThreadId_ = platform::CurrentThreadId();
    switch (TestInstance().state) {
    case InstanceState::Running: return 0;
    case InstanceState::HeldByOtherUser: return kInstanceNameTaken;
    case InstanceState::Free:
    case InstanceState::Failed: break; // without its event the instance still runs, unmarked
    }

    // With the icon in a process of its own this one never talks to the
    // display, so its going away cannot end the service.
    ui::ApplicationModule module(TrayHostCommand().empty() ? ui::ApplicationModule::Platform::Chosen
                                                           : ui::ApplicationModule::Platform::Offscreen);
    ApplyResourceModule();
    SessionEndWatcher sessionEnd([this] { OnEndSession(); });
    CreateHiddenWindow();

    int32_t result = 0;
    bool prepared = true;
    // Only a throw counts as failure here; a throw skips both the loop and OnPrepareStop.
    try {
        OnPrepareRun(); // a negative result leaves the service without its work, still running
    } catch (...) {
        prepared = false;
        result = -1;
    }
    if (prepared) {
        // The loop runs until PostQuit's queued exit, and its return value is the result unless
        // OnPrepareStop throws.
        result = QApplication::exec();
        try {
            OnPrepareStop();
        } catch (...) {
            result = -1;
        }
    }
    // Qt objects must go before the application object does.
    RemoveTrayIcon();
    DestroyHiddenWindow();
    return result;
}

void ntservice::CreateHiddenWindow() {
    window_ = std::make_unique<Window>();
    const res::Dialog* templ = res::ResourceInstance().FindDialog(kHiddenDialogId);
    std::unique_ptr<QDialog> dialog;
    if (templ)
        dialog = ui::BuildDialog(*templ, nullptr, [this](uint32_t id) { OnCommand(id); });
    else
        dialog = std::make_unique<QDialog>();
    window_->closeFilter = std::make_unique<CloseToCommand>([this] { OnCommand(kExitCommand); });
    dialog->installEventFilter(window_->closeFilter.get());
    // From here the QPointer tracks the dialog. It turns null once PostQuit's deleteLater has run,
    // so DestroyHiddenWindow then deletes nothing.
    window_->dialog = dialog.release();
    OnInitDialog();
}

void ntservice::DestroyHiddenWindow() {
    if (!window_) return;
    delete window_->dialog.data();
    window_->dialog.clear();
}

void ntservice::OnInitDialog() { AddTrayIcon(); }

void ntservice::AddTrayIcon() {
    if (!window_) return;
    // A tray host command takes precedence: that process shows the icon, and its commands, session
    // end and display changes come back through these handlers.
    if (std::vector<std::string> command = TrayHostCommand(); !command.empty()) {
        TrayProcess::Handlers handlers;
        handlers.command = [this](uint32_t id) { OnCommand(id); };
        handlers.sessionEnd = [this] { OnEndSession(); };
        handlers.displayChange = [this](TrayDisplay change) { OnTrayDisplayChange(change); };
        window_->trayHost = std::make_unique<TrayProcess>(std::move(command), std::move(handlers));
        return;
    }
    if (!ui::ApplicationModule::HasDisplay()) return;
    window_->tray = ShowTrayIcon(GetResourceID(), [this](uint32_t command) { OnCommand(command); });
}

void ntservice::RemoveTrayIcon() {
    if (!window_) return;
    window_->trayHost.reset();
    if (window_->tray.icon) window_->tray.icon->hide();
    // Assigning an empty TrayIcon drops the old icon after it has been hidden.
    window_->tray = TrayIcon();
}

void ntservice::OnCommand(uint32_t commandId) {
    if (commandId == kExitCommand) OnExitCommand();
}

void ntservice::OnEndSession() {
    if (serviceMode_) return;
    PostQuit();
}

void ntservice::OnExitCommand() {
    if (serviceMode_) return;
    PostQuit();
}

void ntservice::PostQuit() {
    // Queued, so that a quit asked for before the loop runs still ends it.
    if (!QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    if (window_ && window_->dialog) window_->dialog->deleteLater();
}

void ntservice::PostCloseRequest() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The queued lambda uses this, so the service must still exist when the loop runs it. The
    // close then passes through CloseToCommand to OnCommand(kExitCommand).
    QMetaObject::invokeMethod(
        app,
        [this] {
            if (window_ && window_->dialog) window_->dialog->close();
        },
        Qt::QueuedConnection);
}

} // namespace cmlib
