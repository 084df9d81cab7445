#include "cmlib/env/module_environment.h"
#include "cmlib/log/log.h"
#include "cmlib/service/exclusive_name.h"
#include "cmlib/service/ntservice_mgr.h"
#include "kzsvc/tests/process_support.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/other_users_socket.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <QApplication>
#include <QFontMetrics>
#include <QToolTip>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kzsvc::test;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

namespace {

const std::string kAuto = "kzautsvc";
const std::string kRemote = "kzremotesvc";
// The automatic service's identifier: the base of its instance event's name.
const std::string kAutoIdentifier = "7C19E4D2A83B4f1e8D5207BA61C9E3A4";

std::string FileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int ExitCode(std::optional<int> status) { return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; }

// A display name of this test alone that no X server answers.
std::string UnreachableDisplay() { return ":" + std::to_string(60000 + ::getpid() % 5000); }

bool IsTooltip(const XWindow& window) {
    return !window.windowTypes.empty() && window.windowTypes[0] == "_NET_WM_WINDOW_TYPE_TOOLTIP";
}

bool ExitedWithZero(std::optional<int> status) { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0; }

class KzsvcProcess : public testing::Test {
protected:
    void SetUp() override {
        scratch_ = fs::temp_directory_path() / ("gp-kzsvc-" + platform::NewUuidText());
        fs::create_directories(scratch_);
        setenv("GLASSPANE_REGISTRY", (scratch_ / "registry").c_str(), 1);
        auto environment = Key::Create(Hive::LocalMachine, cmlib::kEnvironmentKey);
        ASSERT_TRUE(environment);
        ASSERT_TRUE(environment->Set(Value::Text("FOLDER_ROOT", (scratch_ / "root").string())));
        // Tests run side by side: 65536 leaves port 0, so each remote service takes a free port.
        auto remote = Key::Create(Hive::LocalMachine, std::string(cmlib::kProductKey) + "\\Settings\\kzremotesvc");
        ASSERT_TRUE(remote);
        ASSERT_TRUE(remote->Set(Value::Number("http port", 0x10000)));
        program_ = (fs::path(platform::ProgramPath()).parent_path() / "kzsvc").string();
    }
    void TearDown() override {
        unsetenv("GLASSPANE_REGISTRY");
        fs::remove_all(scratch_);
    }

    void SetLogLevel(uint32_t level) {
        auto key = Key::Create(Hive::LocalMachine, cmlib::kProductKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Set(Value::Number("LogLevel", level)));
    }
    void SetLanguage(const std::string& code) {
        auto key = Key::Create(Hive::CurrentUser, cmlib::kProductKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Set(Value::Text("deflang", code)));
    }
    fs::path LogFile() const { return scratch_ / "root" / "log" / "kzsvc.log"; }
    std::string LogText() const { return FileText(LogFile()); }

    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args) {
        return std::make_unique<ChildProcess>(program_, args);
    }
    // Starts a service in application mode and waits for its docked icon.
    std::unique_ptr<ChildProcess> StartWithIcon(const std::vector<std::string>& args) {
        auto child = Start(args);
        EXPECT_TRUE(WaitUntil([&] { return TrayIconsOf(child->Pid()).size() == 1; }, 10s))
            << "no tray icon for " << args.back();
        return child;
    }
    int Run(const std::vector<std::string>& args) { return RunToEnd(program_, args); }

    // Starts a program with DISPLAY set to display, or unset.
    std::unique_ptr<ChildProcess> StartOn(const std::optional<std::string>& display,
                                          const std::vector<std::string>& args, const std::string& errorFile = {},
                                          const std::string& outputFile = {}) {
        const std::string real = std::getenv("DISPLAY");
        if (display)
            setenv("DISPLAY", display->c_str(), 1);
        else
            unsetenv("DISPLAY");
        auto child = std::make_unique<ChildProcess>(program_, args, errorFile, outputFile);
        setenv("DISPLAY", real.c_str(), 1);
        return child;
    }
    struct Outcome {
        int exitCode = -1;
        std::string out, err;
    };
    Outcome RunOn(const std::optional<std::string>& display, const std::vector<std::string>& args) {
        const fs::path out = scratch_ / "stdout.txt", err = scratch_ / "stderr.txt";
        auto child = StartOn(display, args, err.string(), out.string());
        return {ExitCode(child->WaitExit(30s)), FileText(out), FileText(err)};
    }

    fs::path scratch_;
    std::string program_;
};

} // namespace

TEST_F(KzsvcProcess, SecondApplicationModeOfTheSameServiceEndsAtOnceWithoutIcon) {
    auto first = StartWithIcon({"/d", "/sname", kAuto});
    auto second = Start({"/d", "/sname", kAuto});
    EXPECT_TRUE(ExitedWithZero(second->WaitExit(5s)));
    EXPECT_TRUE(WindowsOf(second->Pid()).empty());
    EXPECT_TRUE(first->Running());
    EXPECT_EQ(TrayIconsOf(first->Pid()).size(), 1u);
    // The other service is a different instance and runs beside it.
    auto other = StartWithIcon({"/d", "/sname", kRemote});
    EXPECT_TRUE(other->Running());
    // So does the same service on another desktop (one that can't be reached).
    std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", UnreachableDisplay().c_str(), 1);
    auto elsewhere = Start({"/d", "/sname", kAuto});
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_FALSE(elsewhere->WaitExit(1500ms));
    EXPECT_TRUE(first->Running());
}

TEST_F(KzsvcProcess, StopRequestFromAnotherProcessEndsTheRunningService) {
    SetLogLevel(3);
    for (const std::string& service : {kAuto, kRemote}) {
        SCOPED_TRACE(service);
        auto running = StartWithIcon({"/d", "/sname", service});
        EXPECT_EQ(Run({"/ds", "/sname", service}), 0);
        EXPECT_TRUE(ExitedWithZero(running->WaitExit(10s)));
        EXPECT_TRUE(TrayIconsOf(running->Pid()).empty());
    }
    // Each process ended through its loop and closed its log.
    std::string text = LogText();
    size_t closed = 0;
    for (size_t at = text.find(cmlib::CLog::kClosedBanner); at != std::string::npos;
         at = text.find(cmlib::CLog::kClosedBanner, at + 1))
        ++closed;
    EXPECT_EQ(closed, 4u); // two services and two stop requests
}

TEST_F(KzsvcProcess, ASecondInstanceNameOnTheSameDisplayEndsAtOnce) {
    auto first = StartWithIcon({"/d", "/sname", kAuto, "/iname", "one"});
    auto second = Start({"/d", "/sname", kAuto, "/iname", "two"});
    EXPECT_TRUE(ExitedWithZero(second->WaitExit(5s)));
    EXPECT_TRUE(first->Running());
    // /ds with any instance name reaches it: the object name has no instance part.
    EXPECT_EQ(Run({"/ds", "/sname", kAuto, "/iname", "two"}), 0);
    EXPECT_TRUE(ExitedWithZero(first->WaitExit(10s)));
}

TEST_F(KzsvcProcess, IconComesBackWhenTheTrayHostRestarts) {
    auto service = StartWithIcon({"/d", "/sname", kRemote});
    ASSERT_TRUE(kzsvc::test::StopTestTrayHost()) << "needs the test tray host";
    ASSERT_TRUE(WaitUntil([&] { return TrayIconsOf(service->Pid()).empty(); }, 5s));
    auto tray = kzsvc::test::StartTrayHost();
    EXPECT_TRUE(WaitUntil([&] { return TrayIconsOf(service->Pid()).size() == 1; }, 10s));
    EXPECT_TRUE(service->Running());
}

TEST_F(KzsvcProcess, ExitFromTheIconMenuEndsTheService) {
    SetLogLevel(3);
    auto service = StartWithIcon({"/d", "/sname", kAuto});
    auto icons = TrayIconsOf(service->Pid());
    ASSERT_EQ(icons.size(), 1u);
    const XWindow icon = icons[0];
    ASSERT_TRUE(
        Xdotool({"mousemove", std::to_string(icon.x + icon.width / 2), std::to_string(icon.y + icon.height / 2)}));
    ASSERT_TRUE(Xdotool({"click", "3"}));
    XWindow menu;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const XWindow& w : WindowsOf(service->Pid()))
                if (w.viewable && w.id != icon.id && w.parent != icon.parent && w.height > 10 && w.height < 60 &&
                    !IsTooltip(w)) {
                    menu = w;
                    return true;
                }
            return false;
        },
        5s));
    ASSERT_TRUE(
        Xdotool({"mousemove", std::to_string(menu.x + menu.width / 2), std::to_string(menu.y + menu.height / 2)}));
    ASSERT_TRUE(Xdotool({"click", "1"}));
    EXPECT_TRUE(ExitedWithZero(service->WaitExit(10s)));
    std::string text = LogText();
    EXPECT_NE(text.find(cmlib::CLog::kClosedBanner), std::string::npos) << text;
}

TEST_F(KzsvcProcess, EndOfSessionSignalsEndTheServiceThroughItsLoop) {
    SetLogLevel(3);
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        fs::remove(LogFile());
        auto service = StartWithIcon({"/d", "/sname", kRemote});
        ASSERT_EQ(::kill(service->Pid(), signalNumber), 0);
        auto status = service->WaitExit(10s);
        EXPECT_TRUE(ExitedWithZero(status)) << (status ? *status : -1);
        std::string text = LogText();
        EXPECT_NE(text.find(cmlib::CLog::kOpenedBanner), std::string::npos);
        EXPECT_NE(text.find(cmlib::CLog::kClosedBanner), std::string::npos);
    }
}

TEST_F(KzsvcProcess, LogLevelZeroCreatesNoFileAndThreeWritesBothBanners) {
    // A command that ends at once: the log opens and closes around it.
    SetLogLevel(0);
    EXPECT_EQ(Run({"/d", "/sname", "nosuchservice"}), 0);
    EXPECT_TRUE(fs::is_directory(LogFile().parent_path()));
    EXPECT_FALSE(fs::exists(LogFile()));
    SetLogLevel(3);
    EXPECT_EQ(Run({"/d", "/sname", "nosuchservice"}), 0);
    std::string text = LogText();
    size_t opened = text.find(cmlib::CLog::kOpenedBanner), closed = text.find(cmlib::CLog::kClosedBanner);
    ASSERT_NE(opened, std::string::npos);
    ASSERT_NE(closed, std::string::npos);
    EXPECT_LT(opened, closed);
}

TEST_F(KzsvcProcess, AWaylandSessionWithoutXIsToldSoAndTheServiceDoesNotRun) {
    ::setenv("WAYLAND_DISPLAY", "wayland-1", 1);
    const Outcome outcome = RunOn(std::nullopt, {"/d", "/sname", kAuto});
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(outcome.exitCode, cmlib::kExitStatusCannotRunHere);
    EXPECT_EQ(outcome.err.rfind("kzsvc: kzautsvc: this Wayland session (wayland-1) has no X display", 0), 0u)
        << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_FALSE(fs::exists(scratch_ / "root" / "export")) << "no capture was tried";
}

TEST_F(KzsvcProcess, InstallCommandWithoutServiceShowsTheUsageBox) {
    auto usage = Start({"/r"});
    XWindow box;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const XWindow& w : WindowsOf(usage->Pid()))
                if (w.viewable && w.name == cmlib::ntservice_mgr::kUsageCaption) {
                    box = w;
                    return true;
                }
            return false;
        },
        10s));
    EXPECT_GT(box.width, 200);
    EXPECT_TRUE(usage->Running()); // modal until it is closed
    if (const char* grab = std::getenv("GLASSPANE_GRAB_TO"))
        RunToEnd((fs::path(program_).parent_path() / "gp_screengrab").string(), {grab});
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(box.id)}));
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    EXPECT_TRUE(ExitedWithZero(usage->WaitExit(10s)));
}

// Without a display nobody could close the box: its caption and text go to
// standard error instead and the command ends as if OK had been pressed.
TEST_F(KzsvcProcess, UsageBoxWithoutADisplayGoesToStandardErrorAndEnds) {
    struct Case {
        const char* command;
        std::string display;  // empty: no DISPLAY at all
        const char* platform; // null: the program picks one
    };
    const std::string real = std::getenv("DISPLAY");
    const Case cases[] = {
        {"/r", "", nullptr},   {"/d", "", nullptr},
        {"/ds", "", nullptr},  {"/kill", UnreachableDisplay(), nullptr},
        {"/u", "", "minimal"}, {"/start", real, "offscreen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " DISPLAY=" + c.display +
                     " QT_QPA_PLATFORM=" + (c.platform ? c.platform : "(unset)"));
        if (c.display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", c.display.c_str(), 1);
        if (c.platform) setenv("QT_QPA_PLATFORM", c.platform, 1);
        const fs::path errors = scratch_ / "stderr.txt";
        ChildProcess usage(program_, {c.command}, errors.string());
        setenv("DISPLAY", real.c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");
        EXPECT_TRUE(ExitedWithZero(usage.WaitExit(10s)));
        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().rfind(std::string(cmlib::ntservice_mgr::kUsageCaption) + "\nUsage:\n", 0), 0u)
            << text.str();
        EXPECT_NE(text.str().find("\n /d\t\t\t\tRuns as a regular application\n"), std::string::npos);
        EXPECT_NE(text.str().find("\n myexe.exe /d /sname svc1\n"), std::string::npos);
    }
}

// Installing goes to the user's systemd; where none answers (as here: a
// runtime folder of its own), the command says so, shows no window, writes
// no unit and fails. An unknown service still ends silently.
TEST_F(KzsvcProcess, InstallCommandWithoutAUserManagerSaysWhyAndShowsNothing) {
    const fs::path runtime = scratch_ / "runtime", config = scratch_ / "config";
    fs::create_directories(runtime);
    const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + runtime.string(),
                                               "XDG_CONFIG_HOME=" + config.string(), "DBUS_SESSION_BUS_ADDRESS="};
    const fs::path err = scratch_ / "stderr.txt";
    for (const char* command : {"/i", "/r", "/regserver", "/u", "/start", "/kill"}) {
        SCOPED_TRACE(command);
        ChildProcess install(program_, {command, "/sname", kAuto}, ChildSetup{err.string(), {}, environment, {}});
        bool sawWindow = false;
        auto status = install.WaitExit(0ms);
        while (!status) {
            for (const XWindow& w : WindowsOf(install.Pid())) sawWindow = sawWindow || w.viewable;
            status = install.WaitExit(20ms);
        }
        EXPECT_EQ(ExitCode(status), 1);
        EXPECT_FALSE(sawWindow);
        const std::string said = FileText(err);
        EXPECT_NE(said.find("kzsvc: no systemd user manager answers for this user"), std::string::npos) << said;
        EXPECT_NE(said.find("kzsvc /d /sname kzautsvc"), std::string::npos) << said;
    }
    EXPECT_FALSE(fs::exists(config / "systemd")) << "no unit is written";
    ChildProcess unknown(program_, {"/i", "/sname", "nosuchservice"}, ChildSetup{err.string(), {}, environment, {}});
    EXPECT_TRUE(ExitedWithZero(unknown.WaitExit(20s)));
    EXPECT_EQ(FileText(err), "");
}

TEST_F(KzsvcProcess, DispatcherModeLogsBothServicesWhenAServiceManagerStartedIt) {
    setenv("INVOCATION_ID", "4c1f0d6a2b8e4e0f9a3b5c7d9e1f2a3b", 1);
    EXPECT_EQ(Run({}), 0);
    unsetenv("INVOCATION_ID");
    std::string text = LogText();
    size_t automatic = text.find("Information: \tStarting service: kzautsvc, DBUID: \n");
    size_t remote = text.find("Information: \tStarting service: kzremotesvc, DBUID: \n");
    ASSERT_NE(automatic, std::string::npos) << text;
    ASSERT_NE(remote, std::string::npos) << text;
    EXPECT_LT(automatic, remote);
    // From a console the dispatcher call fails at once: nothing is logged.
    fs::remove(LogFile());
    EXPECT_EQ(Run({"/sname", kAuto, "/d"}), 0);
    EXPECT_FALSE(fs::exists(LogFile()));
}

namespace {

// The width of the tip window that hovering over the icon brings up.
int TipWidth(pid_t pid) {
    auto icons = TrayIconsOf(pid);
    if (icons.size() != 1) return -1;
    Xdotool({"mousemove", "0", "300"});
    Xdotool({"mousemove", std::to_string(icons[0].x + icons[0].width / 2),
             std::to_string(icons[0].y + icons[0].height / 2)});
    int width = -1;
    WaitUntil(
        [&] {
            for (const XWindow& w : WindowsOf(pid))
                if (w.viewable && IsTooltip(w)) {
                    width = w.width;
                    return true;
                }
            return false;
        },
        10s);
    Xdotool({"mousemove", "0", "300"});
    return width;
}

} // namespace

TEST_F(KzsvcProcess, GermanLanguageModuleTranslatesTheTip) {
    const std::string english = "Ombra@Glasspane/AutoScreenshort";
    const std::string german = "Ombra@Glasspane/Automatische Bildschirmfotos";
    int ownWidth, germanWidth, missingModuleWidth;
    {
        auto service = StartWithIcon({"/d", "/sname", kAuto});
        ownWidth = TipWidth(service->Pid());
    }
    SetLanguage("de");
    {
        auto service = StartWithIcon({"/d", "/sname", kAuto});
        germanWidth = TipWidth(service->Pid());
    }
    {
        // A copy of the program without its language module beside it.
        fs::path lonely = scratch_ / "bin" / "kzsvc";
        fs::create_directories(lonely.parent_path());
        fs::copy_file(program_, lonely);
        program_ = lonely.string();
        auto service = StartWithIcon({"/d", "/sname", kAuto});
        missingModuleWidth = TipWidth(service->Pid());
    }
    ASSERT_GT(ownWidth, 0);
    ASSERT_GT(germanWidth, 0);
    // The tip window is the text's width plus the same margins: compare with
    // the texts' widths in the tip font.
    int argc = 1;
    char name[] = "kzsvc_process_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QFontMetrics metrics(QToolTip::font());
    int expectedGrowth = metrics.horizontalAdvance(QString::fromStdString(german)) -
                         metrics.horizontalAdvance(QString::fromStdString(english));
    EXPECT_NEAR(germanWidth - ownWidth, expectedGrowth, 3);
    EXPECT_EQ(missingModuleWidth, ownWidth);
}

TEST_F(KzsvcProcess, WithoutADisplayTheServiceRunsWithoutIconAndStops) {
    // A stop request without a display reaches this user's services on every
    // display, those of other tests too.
    if (!IsolateNamedObjects()) GTEST_SKIP() << "needs a network namespace of its own (root)";
    std::string display = std::getenv("DISPLAY");
    for (const std::string& unreachable : {std::string(), UnreachableDisplay()}) {
        SCOPED_TRACE(unreachable);
        setenv("DISPLAY", unreachable.c_str(), 1);
        auto service = Start({"/d", "/sname", kAuto});
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(service->Running());
        // The stop request comes from the same (missing) display.
        EXPECT_EQ(Run({"/ds", "/sname", kAuto}), 0);
        setenv("DISPLAY", display.c_str(), 1);
        EXPECT_TRUE(ExitedWithZero(service->WaitExit(10s)));
    }
}

TEST_F(KzsvcProcess, AnInstanceNameHeldByAnotherUserIsReportedAndTheServiceDoesNotStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a holder as another user needs root";
    const std::string display = *platform::DisplayName();
    {
        // Another local user binds this user's instance name of this display first.
        platform::testing::OtherUsersSocket squatter(
            platform::NamedEvent::SocketName(cmlib::ExclusiveObjectName(kAutoIdentifier, 3)));
        ASSERT_TRUE(squatter.Started());
        const fs::path errors = scratch_ / "stderr.txt";
        ChildProcess refused(program_, {"/d", "/sname", kAuto}, errors.string());
        EXPECT_EQ(ExitCode(refused.WaitExit(10s)), cmlib::kExitStatusCannotRunHere);
        EXPECT_TRUE(WindowsOf(refused.Pid()).empty());
        const std::string said = "kzautsvc: process " + std::to_string(squatter.Pid()) + " of another user (uid " +
                                 std::to_string(squatter.Uid()) +
                                 ", nobody) holds this user's instance name on display " + display + " (";
        EXPECT_EQ(FileText(errors).rfind(said, 0), 0u) << FileText(errors);
        EXPECT_NE(LogText().find("Error: \t" + said), std::string::npos) << LogText();
    }
    // Once that process is gone the service starts.
    auto service = StartWithIcon({"/d", "/sname", kAuto});
    EXPECT_EQ(Run({"/ds", "/sname", kAuto}), 0);
    EXPECT_TRUE(ExitedWithZero(service->WaitExit(10s)));
}

TEST_F(KzsvcProcess, StopRequestReachesItsDisplayOrEveryDisplayWithoutOne) {
    if (!IsolateNamedObjects()) GTEST_SKIP() << "needs a network namespace of its own (root)";
    const std::string a = UnreachableDisplay(), b = a + "1", idle = a + "2";
    auto onA = StartOn(a, {"/d", "/sname", kAuto});
    auto onB = StartOn(b, {"/d", "/sname", kAuto});
    auto nowhere = StartOn(std::nullopt, {"/d", "/sname", kAuto});
    ASSERT_TRUE(WaitUntil([] { return platform::ListNamedEvents(kAutoIdentifier).size() == 3; }, 10s));
    const auto stopped = [](const std::string& where, const ChildProcess& service) {
        return "kzautsvc: stopped the instance " + where + " (process " + std::to_string(service.Pid()) + ")\n";
    };

    // A display where none runs: said so, and a failure.
    Outcome outcome = RunOn(idle, {"/ds", "/sname", kAuto});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "kzautsvc: no instance of this user runs on display " + idle + "\n");
    // With a display only that display's instance.
    outcome = RunOn(a, {"/ds", "/sname", kAuto});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, stopped("on display " + a, *onA));
    EXPECT_TRUE(ExitedWithZero(onA->WaitExit(10s)));
    EXPECT_TRUE(onB->Running());
    EXPECT_TRUE(nowhere->Running());
    // Without one, every one this user runs.
    outcome = RunOn(std::nullopt, {"/ds", "/sname", kAuto});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find(stopped("on display " + b, *onB)), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(stopped("without a display", *nowhere)), std::string::npos) << outcome.out;
    EXPECT_TRUE(ExitedWithZero(onB->WaitExit(10s)));
    EXPECT_TRUE(ExitedWithZero(nowhere->WaitExit(10s)));
    outcome = RunOn(std::nullopt, {"/ds", "/sname", kAuto});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "kzautsvc: no instance of this user runs on any display\n");
}
