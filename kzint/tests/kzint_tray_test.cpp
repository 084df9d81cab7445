#include "cmlib/env/module_environment.h"
#include "cmlib/service/exclusive_name.h"
#include "cmlib/ui/testing/message_box_watch.h"
#include "kzhook/hook_settings.h"
#include "kzint/app/module.h"
#include "kzint/app/roles.h"
#include "kzint/app/tray_notices.h"
#include "kzint/resources/resource.h"
#include "kzint/tests/print_grab.h"
#include "kzint/tray/main_dlg.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"
#include "kzsvc/tests/process_support.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/ci.h"
#include "platform/testing/other_users_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The tray role in this process, so that its error box can be read.
class TrayRole : public testing::Test {
protected:
    void SetUp() override { ::setenv("GLASSPANE_REGISTRY", scratch_.file("registry").c_str(), 1); }
    void TearDown() override { ::unsetenv("GLASSPANE_REGISTRY"); }

    kzlib_test::ScratchDir scratch_;
};

struct HeldKeysCase {
    const char* language;
    const char* said;
};

class HeldHotKeys : public TrayRole, public testing::WithParamInterface<HeldKeysCase> {};

// Another client holds some of the Print keys: the tray instance says once,
// in the language module's words, which ones, and runs on with the others.
// (One case per process: a tray instance's marker lasts as long as its process.)
TEST_P(HeldHotKeys, AreNamedOnceAndTheTrayRunsOn) {
    auto product = platform::registry::Key::Create(platform::registry::Hive::CurrentUser, cmlib::kProductKey);
    ASSERT_TRUE(product && product->Set(platform::registry::Value::Text("deflang", GetParam().language)));
    kzlib_test::XScene holder;
    ASSERT_TRUE(kzint_test::GrabPrintKey(holder, 0));
    ASSERT_TRUE(kzint_test::GrabPrintKey(holder, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    kzint::CKZIntModule module;
    ASSERT_TRUE(module.InitUserInterface());

    QStringList shown;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) shown << box->text();
        // Seen: the loop runs on, so the tray instance did not end.
        if (!shown.isEmpty()) QCoreApplication::exit(7);
    });
    look.start(100);
    EXPECT_EQ(kzint::RunTray(module), 7);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8(GetParam().said))) << shown[0].toStdString();
    // Where the keys can't be had, the compositor or manager can bind them to the capture actions.
    EXPECT_TRUE(shown[0].contains("\"kzint /capture screen\"")) << shown[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, HeldHotKeys,
    testing::Values(HeldKeysCase{"", "Another program already uses these keys: Print, Ctrl+Alt+Print."},
                    HeldKeysCase{"de",
                                 "Ein anderes Programm verwendet bereits diese Tasten: Druck, "
                                 "Strg+Alt+Druck."}),
    [](const testing::TestParamInfo<HeldKeysCase>& info) {
        return std::string(*info.param.language ? info.param.language : "default");
    });

// Another user's process holds this user's tray instance name: the box names
// it and the role ends with 1 instead of taking it for a running tray.
TEST_F(TrayRole, AnInstanceNameHeldByAnotherUserIsReported) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a holder as another user needs root";
    platform::testing::OtherUsersSocket squatter(platform::NamedEvent::SocketName(
        cmlib::ExclusiveObjectName(kzint::kInstanceBase, cmlib::EXCL_DESKTOP | cmlib::EXCL_SESSION)));
    ASSERT_TRUE(squatter.Started());
    kzint::CKZIntModule module;
    ASSERT_TRUE(module.InitUserInterface());
    cmlib::ui::testing::MessageBoxWatch boxes;
    EXPECT_EQ(kzint::RunTray(module), 1);
    EXPECT_EQ(boxes.caption.toStdString(), "Error");
    const std::string said = "kzint: process " + std::to_string(squatter.Pid()) + " of another user (uid " +
                             std::to_string(squatter.Uid()) + ", nobody) holds this user's instance name on display " +
                             *platform::DisplayName();
    EXPECT_NE(boxes.text.toStdString().find(said), std::string::npos) << boxes.text.toStdString();
}

// A notification server of the test's own: a real dbus-daemon on a private
// session bus, and a peer on it that takes the notification service's name
// and records each Notify call.
class NotificationRecorder final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.Notifications" || message.member() != "Notify") return false;
        calls.push_back(message.arguments());
        connection.send(message.createReply(QVariantList{uint(calls.size())}));
        return true;
    }
    std::vector<QVariantList> calls;
};

struct IconCase {
    const char* name;
    uint32_t showIcon;
};

void PrintTo(const IconCase& c, std::ostream* out) { *out << c.name; }

class DesktopNotifications : public TrayRole, public testing::WithParamInterface<IconCase> {};

// With the icon hidden, or shown with no notification area to dock in (this
// display has no tray host), a capture's outcome is told as a desktop
// notification. (One case per process: the session bus is chosen once.)
TEST_P(DesktopNotifications, TellACaptureWhereNoBalloonCanShow) {
    const std::string address = "unix:path=" + scratch_.file("bus");
    kzsvc::test::ChildProcess bus("/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=" + address});
    if (!kzsvc::test::WaitUntil([&] { return std::filesystem::exists(scratch_.file("bus")); }, 5s)) {
        ASSERT_FALSE(platform::testing::SkipIsFailure()) << "dbus-daemon did not start";
        GTEST_SKIP() << "dbus-daemon (package dbus-daemon) did not start";
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    auto integration =
        platform::registry::Key::Create(platform::registry::Hive::CurrentUser, std::string(kzhook::kIntegrationKey));
    ASSERT_TRUE(integration && integration->Set(platform::registry::Value::Number(std::string(kzhook::kShowIconValue),
                                                                                  GetParam().showIcon)));
    kzint::CKZIntModule module;
    ASSERT_TRUE(module.InitUserInterface());
    QDBusConnection server = QDBusConnection::connectToBus(QString::fromStdString(address), "notification-server");
    NotificationRecorder recorder;
    ASSERT_TRUE(server.registerService("org.freedesktop.Notifications")) << server.lastError().message().toStdString();
    ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/Notifications", &recorder));
    {
        kzint::CMainDlg tray(module);
        ASSERT_TRUE(tray.Create());
        tray.ShowOutcome(kzint::TrayNotice{"Screenshot saved", "/home/user/Pictures/shot.png", {}});
        QElapsedTimer waited;
        waited.start();
        while (recorder.calls.empty() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        tray.OnCommand(kzint::ids::kCommandExit);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection::disconnectFromBus("notification-server");
    ASSERT_EQ(recorder.calls.size(), 1u);
    const QVariantList& call = recorder.calls[0];
    ASSERT_EQ(call.size(), 8);
    EXPECT_EQ(call[0].toString(), "Glass pane");
    EXPECT_EQ(call[3].toString(), "Screenshot saved");
    EXPECT_EQ(call[4].toString(), "/home/user/Pictures/shot.png");
    EXPECT_GT(call[7].toInt(), 0) << "shown for a while, not for ever";
}

INSTANTIATE_TEST_SUITE_P(Icon, DesktopNotifications,
                         testing::Values(IconCase{"hidden", 0}, IconCase{"shown_without_tray_host", 1}),
                         [](const testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

} // namespace
