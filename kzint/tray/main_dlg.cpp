/*
 * CMainDlg is the tray instance: it builds the main dialog, shows or hides the tray icon according
 * to the registry setting, and shows capture outcomes as balloons or desktop notifications while
 * serving their pictures to the clipboard. Outcomes come from this process's hot keys through the
 * kzhook listener and from other processes through the tray notice receiver. Capture actions
 * handed over by other processes go to RunAction. Run waits for the kill event, another instance's
 * event or a change under the integration key, and queues the matching work onto this object's
 * thread. Exit requests from the menu or the window's close stop that loop and quit the
 * application with kQuitCode.
 */
#include "kzint/tray/main_dlg.h"
#include "cmlib/service/exclusive_name.h"
#include "cmlib/service/instance_event.h"
#include "cmlib/thread/text.h"
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/dialog_builder.h"
#include "cmlib/ui/icons.h"
#include "cmlib/ui/menu_builder.h"
#include "kzhook/hook_settings.h"
#include "kzhook/hot_keys.h"
#include "kzhook/kzhook.h"
#include "kzint/app/action_receiver.h"
#include "kzint/app/capture_outcomes.h"
#include "kzint/app/desktop_notification.h"
#include "kzint/app/modeless_box.h"
#include "kzint/app/tray_notices.h"
#include "kzint/app/window_action.h"
#include "kzint/handover/capture_command.h"
#include "kzint/launch/start_kzint.h"
#include "kzint/resources/resource.h"
#include "kzint/x11/hot_keys.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include <cerrno>
#include <vector>

namespace kzint {

namespace {

// Tool tip text is cut to this many bytes before conversion from UTF-8.
constexpr size_t kMaxTipLength = 127;
// The instance event is opened for this desktop and session scope.
constexpr uint32_t kInstanceFlags = cmlib::EXCL_DESKTOP | cmlib::EXCL_SESSION;
// Passed to Stop both on exit and in the destructor.
constexpr uint32_t kStopTimeoutMs = 5000;
constexpr int kBalloonMs = 6000;

using platform::registry::Hive;

bool IconSettingShows() {
    auto value = platform::registry::ReadDword(Hive::CurrentUser, kzhook::kIntegrationKey, kzhook::kShowIconValue);
    // A missing value counts as shown, so the icon stays on until the setting is written as 0.
    return !value || *value != 0;
}

} // namespace

CMainDlg::CMainDlg(CKZIntModule& module)
    : module_(module), instanceEvent_(cmlib::OpenOwnInstanceEvent(kInstanceBase, kInstanceFlags)) {}

// The outcome listener and both receivers go first, so none of their callbacks reaches a
// half-destroyed object; then the loop is stopped, hot keys released and the icon removed, and the
// dialog loses the filter before it is deleted.
CMainDlg::~CMainDlg() {
    kzSetOutcomeListener(nullptr, nullptr);
    actions_.reset();
    notices_.reset();
    // data() is null when the box is already gone, and deleting null does nothing.
    delete notice_.data();
    Stop(kStopTimeoutMs);
    UnregisterHotKeys();
    RemoveTrayIcon();
    if (dialog_) dialog_->removeEventFilter(this);
    delete dialog_.data();
}

bool CMainDlg::Create() {
    const cmlib::res::Dialog* templ = cmlib::res::ResourceInstance().FindDialog(ids::kMainDialog);
    if (!templ) return false;
    // Dialog commands go to OnCommand; this object deletes the dialog, in the destructor or
    // through deleteLater on exit.
    dialog_ = cmlib::ui::BuildDialog(*templ, nullptr, [this](uint32_t id) { OnCommand(id); }).release();
    dialog_->installEventFilter(this);
    OnInitDialog();
    return true;
}

void CMainDlg::OnInitDialog() {
    QIcon icon = cmlib::ui::ResourceIcon(ids::kProgramIcon);
    dialog_->setWindowIcon(icon);
    ApplyIconSetting();
    // Hot keys capture in this process; the finder's captures arrive as notices.
    kzSetOutcomeListener(
        [](void* self, const kzhook_outcome* outcome) {
            if (outcome) static_cast<CMainDlg*>(self)->ShowOutcome(NoticeOf(*outcome));
        },
        this);
    // One set of limits serves both receivers, so notices and handed-over actions share the same
    // bound on pending peers.
    const TrayNoticeLimits limits = TrayNoticeLimits::FromSettings();
    notices_ = std::make_unique<TrayNoticeReceiver>([this](const TrayNotice& notice) { ShowOutcome(notice); }, limits);
    actions_ = std::make_unique<ActionReceiver>([this](const CaptureAction& action) { RunAction(action); },
                                                HandOverTimeoutMs(), limits.maxPendingPeers);
    Start();
}

void CMainDlg::ShowOutcome(const TrayNotice& notice) {
    // The clipboard is served whether or not any balloon can be shown.
    ServeClipboard(notice);
    // Without an icon in a notification area a balloon shows nowhere.
    if (tray_ && QSystemTrayIcon::isSystemTrayAvailable())
        tray_->showMessage(QString::fromUtf8(notice.title.c_str()), QString::fromUtf8(notice.text.c_str()),
                           QSystemTrayIcon::Information, kBalloonMs);
    else
        ShowDesktopNotification(notice.title, notice.text, kBalloonMs);
}

void CMainDlg::RunAction(const CaptureAction& action) {
    // A pick can wait minutes for the user; the tray's menu, balloons and
    // further actions must not wait with it. The process forwards its outcome.
    if (MayWaitForUser(action)) {
        // The action runs in a new kzint process with /capture window, the destination word if
        // there is one, and kCaptureHereVariable set to 1 in its environment.
        std::vector<std::string> args{"/capture", "window"};
        if (auto word = DestinationWord(action.to); !word.empty()) args.emplace_back(word);
        StartKzint(module_.Environment, args, {std::string(kCaptureHereVariable) + "=1"});
        return;
    }
    // Every target but the finder captures in this process.
    if (action.target != CaptureAction::Target::Finder) {
        RunCaptureAction(action);
        return;
    }
    // The finder is a process of its own, as the menu starts it.
    std::vector<std::string> args{"/capture", "finder"};
    if (auto word = DestinationWord(action.to); !word.empty()) args.emplace_back(word);
    StartKzint(module_.Environment, args);
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
    // A close request becomes the Exit command, as the dialog manager does.
    if (watched == dialog_ && event->type() == QEvent::Close) {
        // The close is refused, so the dialog stays until OnExit has stopped the loop and
        // scheduled its deletion.
        event->ignore();
        OnCommand(ids::kCommandExit);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CMainDlg::OnCommand(uint32_t commandId) {
    switch (commandId) {
    case ids::kCommandSettings: StartKzint(module_.Environment, {"/p", "0"}); break;
    case ids::kCommandManual: StartKzint(module_.Environment, {"/finder"}); break;
    case ids::kCommandExit: OnExit(); break;
    default: break;
    }
}

void CMainDlg::OnExit() {
    // The loop is stopped first so that Run queues no further calls here; the quit is queued so
    // that the current event, possibly the dialog's own close, finishes before the event loop
    // ends.
    Stop(kStopTimeoutMs);
    if (dialog_) {
        // Its destruction must not reach the filter that looks at it.
        dialog_->removeEventFilter(this);
        dialog_->deleteLater();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(kQuitCode); }, Qt::QueuedConnection);
}

CMainDlg::HotKeyRegistration CMainDlg::RegisterHotKeys() {
    // The registry is made once and reused; a pressed hot key calls _KeyboardSnapshot with its id
    // and key word.
    if (!hotKeys_)
        hotKeys_ = std::make_unique<x11::HotKeyRegistry>(
            [](uint32_t id, uint32_t keyWord) { _KeyboardSnapshot(id, keyWord); });
    HotKeyRegistration registration;
    for (size_t i = 0; i < kzhook::kHotKeys.size(); ++i) {
        const kzhook::HotKey& key = kzhook::kHotKeys[i];
        uint32_t id = hotKeys_->AddAtom(key.atomName);
        // AddAtom returns 0 on failure, and errno then separates a timeout from any other failure,
        // which is reported as ENXIO. Example: if key 2 returns EBUSY it joins held, a first other
        // error such as EACCES becomes otherError, and later errors do not replace it.
        int error = id ? hotKeys_->Register(id, key.modifiers) : errno == ETIMEDOUT ? ETIMEDOUT : ENXIO;
        // A server that does not answer would hold the start once per key.
        if (error == ETIMEDOUT) {
            // A timeout replaces any earlier error and ends the loop, leaving the later keys
            // unregistered.
            registration.otherError = error;
            break;
        }
        if (error == EBUSY)
            registration.held.push_back(i);
        else if (error != 0 && registration.otherError == 0)
            registration.otherError = error;
    }
    return registration;
}

// Builds one message: the held keys' names, joined by commas, in the held-keys text, then after a
// blank line the other error. Nothing is shown when both parts are empty. A name falls back to the
// key's short name when its string resource, at kHotKeyNames plus the key's index, is missing.
void CMainDlg::ReportHotKeys(const HotKeyRegistration& registration) {
    const cmlib::res::ResourceModule& resources = cmlib::res::ResourceInstance();
    std::string text;
    if (!registration.held.empty()) {
        std::string names;
        for (size_t index : registration.held)
            names += (names.empty() ? "" : ", ") +
                     resources.StringOr(ids::kHotKeyNames + uint32_t(index), kzhook::kHotKeys[index].ShortName());
        text = FormatMessageText(resources.StringOr(ids::kHotKeysHeld, "%s"), names);
    }
    if (registration.otherError != 0)
        text += (text.empty() ? "" : "\n\n") + FormatMessageText(resources.StringOr(ids::kErrorFormat, "%s"),
                                                                 cmlib::SystemErrorText(registration.otherError));
    if (!text.empty()) ShowNotice(resources.StringOr(ids::kNoticeCaption, "Glass pane"), text);
}

void CMainDlg::ShowNotice(const std::string& caption, const std::string& text) {
    // Not modal: the tray, the other hot keys and the menu work while it is open.
    if (notice_) notice_->close();
    notice_ = ShowModelessBox(QMessageBox::Warning, caption, text);
}

void CMainDlg::UnregisterHotKeys() {
    if (hotKeys_) hotKeys_->UnregisterAll();
}

void CMainDlg::ApplyIconSetting() {
    if (IconSettingShows())
        AddTrayIcon();
    else
        RemoveTrayIcon();
}

void CMainDlg::AddTrayIcon() {
    // A second call does nothing while the icon exists, and without a display no icon is made.
    if (tray_ || !cmlib::ui::ApplicationModule::HasDisplay()) return;
    const cmlib::res::ResourceModule& resources = cmlib::res::ResourceInstance();
    auto tray = std::make_unique<QSystemTrayIcon>(cmlib::ui::ResourceIcon(resources, ids::kProgramIcon));
    tray->setToolTip(QString::fromUtf8(resources.StringOr(ids::kTrayTip).substr(0, kMaxTipLength).c_str()));
    if (const cmlib::res::Menu* menu = resources.FindMenu(ids::kTrayMenu)) {
        menu_ = cmlib::ui::BuildPopupMenu(*menu, 0, [this](uint32_t command) { OnCommand(command); });
        // The first menu entry becomes the default action.
        if (menu_ && !menu_->actions().isEmpty()) menu_->setDefaultAction(menu_->actions().first());
        tray->setContextMenu(menu_.get());
    }
    QObject::connect(tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A double click opens the settings, the same as the menu's Settings command.
        if (reason == QSystemTrayIcon::DoubleClick) OnCommand(ids::kCommandSettings);
    });
    // Qt docks the icon again by itself whenever a tray host (re)appears.
    tray->show();
    tray_ = std::move(tray);
}

void CMainDlg::RemoveTrayIcon() {
    // The icon goes before the menu it uses as its context menu.
    if (tray_) tray_->hide();
    tray_.reset();
    menu_.reset();
}

uint32_t CMainDlg::Run() {
    auto key = platform::registry::Key::Create(Hive::CurrentUser, kzhook::kIntegrationKey);
    if (!key) return 1;
    auto notifier = key->WatchValues();
    if (!notifier) return 1;
    // Index 0 is the kill event, then the instance event when there is one, and the watch is
    // always last. Without an instance event the watch is index 1, which is why the instance
    // branch also checks instanceEvent_.
    std::vector<platform::Waitable*> waits{&KillEvent()};
    if (instanceEvent_) waits.push_back(instanceEvent_);
    waits.push_back(notifier.get());
    const int notification = int(waits.size()) - 1;
    for (;;) {
        int fired = platform::WaitForAny(waits, -1);
        // A setting change is applied on this object's thread and the wait resumes.
        if (fired == notification) {
            QMetaObject::invokeMethod(
                this, [this] { ApplyIconSetting(); }, Qt::QueuedConnection);
            continue;
        }
        if (fired == 1 && instanceEvent_) {
            // Another instance's signal closes the dialog, which the filter turns into the Exit
            // command.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (dialog_) dialog_->close();
                },
                Qt::QueuedConnection);
        }
        // Kill and the instance event both end the loop, and Run returns 0.
        break;
    }
    return 0;
}

} // namespace kzint
