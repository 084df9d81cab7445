// The program's windows, tray icon and clipboard in a headless sway session,
// as native Wayland clients: the settings window (opened by kzint and by the
// control panel applet) driven by real key presses, the tray icon as a
// StatusNotifierItem seen by a watcher on the session bus, and the clipboard
// destination read back with wl-paste.
#include "cmlib/ui/application_module.h"
#include "kzhook/hook_settings.h"
#include "kzint/tests/same_as_grim.h"
#include "kzsvc/tests/process_support.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/run_program.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/sway_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kzint::test::SameAs;
using kzsvc::test::ChildProcess;
using kzsvc::test::WaitUntil;
using platform::registry::Hive;
using platform::registry::Key;

namespace {

// The window of that app id in sway's layout tree.
std::optional<QJsonObject> FindWindow(const QJsonObject& node, const QString& appId) {
    if (node.value("app_id").toString() == appId) return node;
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(children).toArray())
            if (auto found = FindWindow(child.toObject(), appId)) return found;
    return std::nullopt;
}

std::optional<QJsonObject> SwayWindow(const QString& appId) {
    const platform::ProgramRun run = platform::RunProgram({"swaymsg", "-r", "-t", "get_tree"}, {.timeout = 10s});
    if (!run.Succeeded()) return std::nullopt;
    return FindWindow(QJsonDocument::fromJson(QByteArray::fromStdString(run.output)).object(), appId);
}

// A window that Qt made a native Wayland client: an xdg-shell toplevel with no
// X11 window behind it.
::testing::AssertionResult IsNativeWaylandWindow(const QJsonObject& window) {
    if (window.value("shell").toString() != "xdg_shell")
        return ::testing::AssertionFailure() << "shell " << window.value("shell").toString().toStdString();
    if (!window.value("window").isNull())
        return ::testing::AssertionFailure() << "X11 window " << window.value("window").toInteger();
    return ::testing::AssertionSuccess();
}

// Real key presses through a virtual keyboard, each after the one before has
// been taken in.
void Type(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"wtype"};
    for (const std::string& key : keys) args.insert(args.end(), {"-s", "300", "-k", key});
    const platform::ProgramRun typed = platform::RunProgram(args, {.timeout = 20s});
    ASSERT_TRUE(typed.Succeeded()) << typed.output;
}

std::string FileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the Wayland clipboard offers as a PNG, decoded (null when nothing).
QImage ClipboardPng() {
    const platform::ProgramRun listed = platform::RunProgram({"wl-paste", "--list-types"}, {.timeout = 5s});
    if (!listed.Succeeded() || listed.output.find("image/png") == std::string::npos) return {};
    const platform::ProgramRun pasted = platform::RunProgram({"wl-paste", "--no-newline", "--type", "image/png"},
                                                             {.timeout = 10s, .maxOutputBytes = 64 << 20});
    if (!pasted.Succeeded()) return {};
    return QImage::fromData(QByteArray::fromStdString(pasted.output), "PNG");
}

// The watcher a desktop's tray host runs on the session bus: it says a host
// is there and records the items that register. It answers on a thread of
// its own, as a host process would, while the test waits for programs.
class StatusNotifierWatcher final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override {
        return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface>)");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == "RegisterStatusNotifierItem") {
            const QString item = message.arguments().value(0).toString();
            // An object path alone names an item of the caller's connection.
            std::lock_guard guard(lock_);
            items_.push_back(item.startsWith('/') ? message.service() : item);
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == "org.freedesktop.DBus.Properties" && message.member() == "Get") {
            const QString name = message.arguments().value(1).toString();
            QVariant value;
            if (name == "IsStatusNotifierHostRegistered")
                value = true;
            else if (name == "ProtocolVersion")
                value = 0;
            else if (name == "RegisteredStatusNotifierItems")
                value = QStringList(Items());
            else
                return false;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        return false;
    }
    QList<QString> Items() const {
        std::lock_guard guard(lock_);
        return items_;
    }

private:
    mutable std::mutex lock_;
    QList<QString> items_;
};

class KzintWaylandDesktop : public platform::testing::SwaySessionTest {
protected:
    void SetUp() override {
        SwaySessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        char pattern[] = "/tmp/gp-kzint-wayland.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ::setenv("GLASSPANE_REGISTRY", (folder_ / "registry").c_str(), 1);
        ::setenv("GLASSPANE_REGISTRY_DURABLE", "0", 1);
        // Qt chooses its Wayland platform for a sway session by itself.
        ::unsetenv("QT_QPA_PLATFORM");
        bin_ = fs::path(platform::ProgramPath()).parent_path();
    }
    void TearDown() override {
        ::unsetenv("GLASSPANE_REGISTRY");
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    std::optional<QJsonObject> WaitForWindow(const QString& appId) {
        std::optional<QJsonObject> window;
        WaitUntil([&] { return (window = SwayWindow(appId)) && window->value("focused").toBool(); }, 10s);
        return window;
    }

    fs::path folder_;
    fs::path bin_;
};

// The settings window is a native window that takes keys, and what is
// changed there is saved when OK is pressed.
TEST_F(KzintWaylandDesktop, TheSettingsWindowIsNativeAndSavesAChangedSetting) {
    ChildProcess settings((bin_ / "kzint").string(), {"/p", "1"}, (folder_ / "settings.log").string());
    const auto window = WaitForWindow("kzint");
    ASSERT_TRUE(window) << "no settings window: " << FileText(folder_ / "settings.log");
    EXPECT_EQ(window->value("name").toString().toStdString(), "Glass pane settings");
    EXPECT_TRUE(IsNativeWaylandWindow(*window));
    // At its own size, as a dialog, not stretched over the output.
    EXPECT_EQ(window->value("type").toString().toStdString(), "floating_con");
    // The Integration page: to its check box, turn the icon off, OK.
    Type({"Tab", "space", "Return"});
    const auto status = settings.WaitExit(10s);
    ASSERT_TRUE(status) << "the window did not close on Return";
    EXPECT_EQ(*status, 0);
    const auto key = Key::Open(Hive::CurrentUser, kzhook::kIntegrationKey, platform::registry::Access::Read);
    ASSERT_TRUE(key);
    const auto shown = key->Query(std::string(kzhook::kShowIconValue));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->AsDword(), 0u);
}

// The control panel applet opens the same native window, and Escape closes
// it unsaved.
TEST_F(KzintWaylandDesktop, TheAppletOpensTheSettingsAsANativeWindow) {
    ChildProcess applet((bin_ / "kzcpl").string(), {}, (folder_ / "applet.log").string());
    const auto window = WaitForWindow("kzint");
    ASSERT_TRUE(window) << "no settings window: " << FileText(folder_ / "applet.log");
    EXPECT_TRUE(IsNativeWaylandWindow(*window));
    Type({"Escape"});
    EXPECT_TRUE(WaitUntil([] { return !SwayWindow("kzint"); }, 10s)) << "still open after Escape";
    EXPECT_FALSE(Key::Open(Hive::CurrentUser, kzhook::kIntegrationKey, platform::registry::Access::Read));
}

// Without a tray instance the action copies the desktop itself; the PNG on
// the Wayland clipboard outlives the process.
TEST_F(KzintWaylandDesktop, TheClipboardDestinationLeavesThePictureAsPng) {
    const platform::testing::RgbPicture desktop = platform::testing::GrimPicture();
    {
        ChildProcess action((bin_ / "kzint").string(), {"/capture", "screen", "clipboard"},
                            (folder_ / "action.log").string());
        ASSERT_TRUE(WaitForWindow("kzint")) << "no box saying where the picture went";
    }
    const QImage copied = ClipboardPng();
    ASSERT_FALSE(copied.isNull()) << "no PNG on the clipboard";
    EXPECT_TRUE(SameAs(copied, desktop));
}

// The tray instance names its capture source once as it starts, docks as a
// StatusNotifierItem with its icon and menu, and serves a capture handed to
// it to the clipboard.
TEST_F(KzintWaylandDesktop, TheTrayIsAStatusNotifierItemAndServesTheClipboard) {
    cmlib::ui::ApplicationModule application;
    const std::string address = "unix:path=" + (folder_ / "bus").string();
    ChildProcess bus("/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=" + address});
    if (!WaitUntil([&] { return fs::exists(folder_ / "bus"); }, 5s)) {
        ASSERT_FALSE(platform::testing::SkipIsFailure()) << "dbus-daemon did not start";
        GTEST_SKIP() << "dbus-daemon (package dbus-daemon) did not start";
    }
    // The session's own bus comes back however the test ends.
    const platform::testing::ScopedEnv trayBus("DBUS_SESSION_BUS_ADDRESS", address);
    QDBusConnection host = QDBusConnection::connectToBus(QString::fromStdString(address), "tray-host");
    QThread hostThread;
    hostThread.start();
    StatusNotifierWatcher watcher;
    watcher.moveToThread(&hostThread);
    // No call reaches the watcher once it is gone.
    struct Stop {
        QDBusConnection& host;
        QThread& thread;
        ~Stop() {
            host.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
            QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
            thread.quit();
            thread.wait();
        }
    } stopHost{host, hostThread};
    ASSERT_TRUE(host.registerService("org.kde.StatusNotifierWatcher")) << host.lastError().message().toStdString();
    ASSERT_TRUE(host.registerVirtualObject("/StatusNotifierWatcher", &watcher));

    const platform::testing::RgbPicture desktop = platform::testing::GrimPicture();
    ChildProcess tray((bin_ / "kzint").string(), {}, (folder_ / "tray.log").string());
    ASSERT_TRUE(WaitUntil([&] { return !watcher.Items().empty(); }, 10s))
        << "no item registered: " << FileText(folder_ / "tray.log");
    const std::string item = watcher.Items().front().toStdString();
    auto property = [&](const char* name) {
        const platform::ProgramRun got = platform::RunProgram(
            {"gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem", "--method",
             "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name},
            {.timeout = 10s});
        EXPECT_TRUE(got.Succeeded()) << name << ": " << got.output;
        return got.output;
    };
    EXPECT_NE(property("Status").find("'Active'"), std::string::npos);
    // The program's icon: square pictures of ARGB bytes.
    const std::string icon = property("IconPixmap");
    EXPECT_TRUE(std::regex_search(icon, std::regex(R"(^\(<\[\((\d+), \1, \[byte 0x)"))) << icon.substr(0, 100);
    EXPECT_NE(property("Menu").find("objectpath '/"), std::string::npos) << "no menu";

    const platform::ProgramRun handed =
        platform::RunProgram({(bin_ / "kzint").string(), "/capture", "screen", "clipboard"}, {.timeout = 10s});
    EXPECT_TRUE(handed.Succeeded()) << handed.output;
    QImage copied;
    EXPECT_TRUE(WaitUntil([&] { return !(copied = ClipboardPng()).isNull(); }, 10s)) << "no PNG on the clipboard";
    EXPECT_TRUE(SameAs(copied, desktop));

    const platform::ProgramRun stopped = platform::RunProgram({(bin_ / "kzint").string(), "/kill"}, {.timeout = 30s});
    EXPECT_TRUE(stopped.Succeeded()) << stopped.output;
    EXPECT_TRUE(tray.WaitExit(10s));
    const std::string said = FileText(folder_ / "tray.log");
    const std::string line = "kzint: screen captures through screencopy (chosen for this session)\n";
    ASSERT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << "named more than once";
}

} // namespace
