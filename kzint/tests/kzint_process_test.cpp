/*
 * Runs the kzint binary as child processes on the test X display and checks how each role behaves:
 * exit codes, the windows it shows, its tray icon, its messages on stderr and the files its hot
 * keys write. Each test's fixture points GLASSPANE_REGISTRY at a scratch file and sets Folder to a
 * scratch shots folder. Helpers write further registry values such as the icon setting and the
 * language. Keys and mouse actions go through xdotool. Windows and tray icons are looked up by
 * process id, and shot files are read back with QImage to check their size.
 */
#include "cmlib/env/module_environment.h"
#include "kzhook/hook_settings.h"
#include "kzhook/tests/settings_support.h"
#include "kzint/tests/print_grab.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"
#include "kzsvc/tests/process_support.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kzsvc::test;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

namespace {

// False when no status came back, for example when the wait timed out, or when the child ended by
// a signal rather than an exit.
bool ExitedWith(std::optional<int> status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// A window of the display named exactly so, whoever owns it.
bool WindowNamedExists(const std::string& name) {
    // The ^ and $ anchors make the name match exactly. xdotool search fails when no window
    // matches, so the call's success is the answer.
    return Xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"});
}

// The first viewable window of that process with exactly that name, or nullopt.
std::optional<XWindow> WindowNamed(pid_t pid, const std::string& name) {
    for (const XWindow& window : WindowsOf(pid))
        if (window.name == name && window.viewable) return window;
    return std::nullopt;
}

class KzintProcess : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("GLASSPANE_REGISTRY", scratch_.file("registry").c_str(), 1);
        program_ = (fs::path(platform::ProgramPath()).parent_path() / "kzint").string();
        kzhook::test::SetHookText("Folder", Shots().string());
    }
    void TearDown() override { ::unsetenv("GLASSPANE_REGISTRY"); }

    fs::path Shots() const { return scratch_.path() / "shots"; }
    // Writes ShowIcon under the integration key. A running tray instance is expected to follow the
    // change without being restarted.
    void SetShowIcon(uint32_t show) {
        auto key = Key::Create(Hive::CurrentUser, kzhook::kIntegrationKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Set(Value::Number(std::string(kzhook::kShowIconValue), show)));
    }
    void SetLanguage(const std::string& code) {
        auto key = Key::Create(Hive::CurrentUser, cmlib::kProductKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Set(Value::Text("deflang", code)));
    }
    // Sorted, so that index 0 stays stable whenever more than one file exists.
    std::vector<fs::path> ShotFiles() const {
        std::vector<fs::path> files;
        if (fs::exists(Shots()))
            for (const auto& entry : fs::directory_iterator(Shots())) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args) {
        return std::make_unique<ChildProcess>(program_, args);
    }
    std::unique_ptr<ChildProcess> StartTray() {
        auto tray = Start({});
        EXPECT_TRUE(WaitUntil([&] { return TrayIconsOf(tray->Pid()).size() == 1; }, 10s)) << "no tray icon";
        return tray;
    }
    int Run(const std::vector<std::string>& args) {
        int status = RunToEnd(program_, args);
        // -1 when the child did not exit normally, for example when a signal ended it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    kzlib_test::ScratchDir scratch_;
    std::string program_;
};

TEST_F(KzintProcess, CommandsWithoutAnythingToDoEndAtOnceWithZero) {
    // These arguments select no role that has anything to do. Each process is expected to exit
    // with 0 and to show no window.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/x"}, {"p"}, {"--finder"}}) {
        SCOPED_TRACE(args[0]);
        auto child = Start(args);
        EXPECT_TRUE(ExitedWith(child->WaitExit(10s), 0));
        EXPECT_TRUE(WindowsOf(child->Pid()).empty());
    }
}

// A stop request that finds no tray instance stops nothing: it says so and
// ends with 1, as one that found it ends with 0.
TEST_F(KzintProcess, KillWithoutATrayInstanceSaysSoAndFails) {
    const fs::path errors = scratch_.path() / "stderr.txt";
    // The child's stderr goes to a file, so its message can be checked.
    ChildProcess kill(program_, {"/kill"}, errors.string());
    EXPECT_TRUE(ExitedWith(kill.WaitExit(10s), 1));
    EXPECT_TRUE(WindowsOf(kill.Pid()).empty());
    std::ifstream in(errors);
    std::string said;
    std::getline(in, said);
    // The message names the display by the value platform::DisplayName returns.
    EXPECT_EQ(said, "kzint: no instance of this user runs on display " + *platform::DisplayName());
}

TEST_F(KzintProcess, WithoutADisplayEveryRoleEndsAtOnce) {
    // Assumes DISPLAY is set in the test environment. Only EXPECT checks run before it is
    // restored, so it is restored even when they fail.
    const std::string display = std::getenv("DISPLAY");
    ::unsetenv("DISPLAY");
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/p"}, {"/finder"}}) {
        SCOPED_TRACE(args.empty() ? "tray" : args[0]);
        auto child = Start(args);
        EXPECT_TRUE(ExitedWith(child->WaitExit(10s), 0));
    }
    ::setenv("DISPLAY", display.c_str(), 1);
}

// A Wayland session without XWayland: one clear line, and a failure, from
// every role that needs a display.
TEST_F(KzintProcess, AWaylandSessionWithoutXIsToldSoByEveryWindowedRole) {
    // WAYLAND_DISPLAY is set to wayland-0 and DISPLAY is removed, so the session looks like
    // Wayland without XWayland. The first message line must name that socket. Both variables are
    // put back at the end.
    const std::string display = std::getenv("DISPLAY");
    ::unsetenv("DISPLAY");
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    const fs::path errors = scratch_.path() / "stderr.txt";
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/p"}, {"/finder"}}) {
        SCOPED_TRACE(args.empty() ? "tray" : args[0]);
        // Every role writes to the same errors file. Each child opens it anew, so each check reads
        // that child's output.
        ChildProcess child(program_, args, errors.string());
        EXPECT_TRUE(ExitedWith(child.WaitExit(10s), 1));
        std::ifstream in(errors);
        std::string said, more;
        std::getline(in, said);
        EXPECT_EQ(said.rfind("kzint: Error: this Wayland session (wayland-0) has no X display", 0), 0u) << said;
        // A second getline must fail, which proves the error is a single line.
        EXPECT_FALSE(std::getline(in, more)) << "one line: " << more;
    }
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", display.c_str(), 1);
}

TEST_F(KzintProcess, AnyFirstCharacterSelectsTheSettingsProcess) {
    // The first character of the first argument plays no part in choosing the role: "-P", "/p" and
    // "xP" all open the settings window.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-P", "3"}, {"/p"}, {"xP", "1"}}) {
        SCOPED_TRACE(args[0]);
        auto settings = Start(args);
        EXPECT_TRUE(WaitUntil([&] { return WindowNamed(settings->Pid(), "Glass pane settings").has_value(); }, 10s));
    }
}

TEST_F(KzintProcess, OneTrayInstancePerDisplayAndKillEndsIt) {
    auto tray = StartTray();
    auto second = Start({});
    // The second instance finds the first on the same display and exits with 0, showing no window,
    // while the first keeps running.
    EXPECT_TRUE(ExitedWith(second->WaitExit(10s), 0));
    EXPECT_TRUE(WindowsOf(second->Pid()).empty());
    EXPECT_TRUE(tray->Running());

    // /kill itself ends with 0 when it finds a tray instance to stop.
    EXPECT_EQ(Run({"/kill"}), 0);
    // The stop request ends it as the Exit item does: quit code 2.
    EXPECT_TRUE(ExitedWith(tray->WaitExit(10s), 2));
    EXPECT_TRUE(TrayIconsOf(tray->Pid()).empty());
    // And a new one may start.
    auto again = StartTray();
    EXPECT_TRUE(again->Running());
}

TEST_F(KzintProcess, IconFollowsTheSettingWhileRunning) {
    auto tray = StartTray();
    SetShowIcon(0);
    // Hiding the icon removes it from the tray host but leaves the process running.
    EXPECT_TRUE(WaitUntil([&] { return TrayIconsOf(tray->Pid()).empty(); }, 5s));
    EXPECT_TRUE(tray->Running());
    SetShowIcon(1);
    EXPECT_TRUE(WaitUntil([&] { return TrayIconsOf(tray->Pid()).size() == 1; }, 5s));
    // Hidden from the start, the stop request still reaches it.
    SetShowIcon(0);
    EXPECT_EQ(Run({"/kill"}), 0);
    EXPECT_TRUE(ExitedWith(tray->WaitExit(10s), 2));
    auto hidden = Start({});
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(hidden->Running());
    EXPECT_TRUE(TrayIconsOf(hidden->Pid()).empty());
}

// Another client holds a Print grab: kzint says so in a box that waits for
// nobody, and the tray, its icon and the other hot keys work meanwhile.
TEST_F(KzintProcess, HotKeysHeldByAnotherClientAreNamedAndTheOthersStillWork) {
    // The holder grabs Print before the tray starts, so the tray's own grab of that key is
    // refused.
    kzlib_test::XScene holder;
    ASSERT_TRUE(kzint_test::GrabPrintKey(holder, 0));
    auto tray = StartTray();
    std::optional<XWindow> box;
    EXPECT_TRUE(WaitUntil([&] { return (box = WindowNamed(tray->Pid(), "Glass pane")).has_value(); }, 10s));
    // Ctrl+Print is not held by the other client, so it still captures while the notice is
    // showing.
    ASSERT_TRUE(Xdotool({"key", "ctrl+Print"}));
    ASSERT_TRUE(WaitUntil([&] { return ShotFiles().size() == 1; }, 10s));
    EXPECT_EQ(ShotFiles()[0].filename().string().rfind("Ctrl+PrnSc-", 0), 0u);
    EXPECT_TRUE(tray->Running());
    EXPECT_EQ(Run({"/kill"}), 0);
    EXPECT_TRUE(ExitedWith(tray->WaitExit(10s), 2));
}

TEST_F(KzintProcess, PrintKeysReachTheCaptureComponentWithTheirHotKey) {
    kzlib_test::XScene scene;
    // A white 250 by 170 window is made and focused. The Alt cases are expected to capture exactly
    // that size, and the others the full 1024 by 768.
    xcb_window_t window = scene.window(scene.screen().root, 300, 200, 250, 170, {0xff, 0xff, 0xff});
    scene.sync();
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(window)}));
    std::string pdf = scratch_.file("printed.pdf");
    // Shift+Print prints to this PDF file instead of writing a shot, which is what the null prefix
    // case checks.
    kzhook::test::SetHookText("Print to file", pdf);
    // The icon docks only once the event loop runs, which is after the hot keys are registered.
    auto tray = StartTray();

    struct Case {
        std::vector<std::string> keys;
        const char* prefix; // the hot key's name, or null for the printer
        int width, height;
    };
    const Case cases[] = {
        {{"Print"}, "PrnSc-", 1024, 768},
        {{"ctrl+Print"}, "Ctrl+PrnSc-", 1024, 768},
        {{"alt+Print"}, "Alt+PrnSc-", 250, 170},
        {{"ctrl+alt+Print"}, "Ctrl+Alt+PrnSc-", 250, 170},
        {{"Num_Lock", "Print", "Num_Lock"}, "PrnSc-", 1024, 768}, // lock keys do not disable them
        {{"shift+Print"}, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        // For the Num_Lock case the trace names the middle key, Print.
        SCOPED_TRACE(c.keys.size() == 1 ? c.keys[0] : c.keys[1]);
        // The folder and the PDF are cleared before each case, so a count of one, or a non-empty
        // PDF, belongs to this case.
        fs::remove_all(Shots());
        fs::remove(pdf);
        std::vector<std::string> args{"key"};
        args.insert(args.end(), c.keys.begin(), c.keys.end());
        ASSERT_TRUE(Xdotool(args));
        if (!c.prefix) {
            EXPECT_TRUE(WaitUntil([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; }, 10s));
            EXPECT_TRUE(ShotFiles().empty());
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return ShotFiles().size() == 1; }, 10s));
        std::string name = ShotFiles()[0].filename().string();
        EXPECT_EQ(name.rfind(c.prefix, 0), 0u) << name;
        std::this_thread::sleep_for(200ms); // written through a temporary file and renamed
        QImage image(QString::fromStdString(ShotFiles()[0].string()));
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
    }
    EXPECT_TRUE(tray->Running());
}

// Window ids of the root window's children, bottom to top.
std::vector<uint32_t> StackingOrder(kzlib_test::XScene& scene) {
    // In the X protocol, query_tree lists children bottom to top. The reply comes from malloc and
    // is freed once the ids are copied out.
    auto* tree =
        xcb_query_tree_reply(scene.connection(), xcb_query_tree(scene.connection(), scene.screen().root), nullptr);
    std::vector<uint32_t> order;
    if (!tree) return order;
    xcb_window_t* children = xcb_query_tree_children(tree);
    order.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    return order;
}

TEST_F(KzintProcess, SecondStartBringsTheOpenWindowToTheFront) {
    struct Case {
        std::vector<std::string> args;
        const char* title;
    };
    // Both the settings window and the finder are expected to hand a second start over to the
    // window already open.
    for (const Case& c : {Case{{"/p", "0"}, "Glass pane settings"}, Case{{"/finder"}, "Manual Glass pane"}}) {
        SCOPED_TRACE(c.title);
        auto first = Start(c.args);
        std::optional<XWindow> window;
        ASSERT_TRUE(WaitUntil([&] { return (window = WindowNamed(first->Pid(), c.title)).has_value(); }, 10s));
        kzlib_test::XScene scene;
        // A newly mapped top-level window goes to the top of the stack, so this full-screen cover
        // lies over the first window. The check below confirms that before the second start.
        xcb_window_t cover = scene.window(scene.screen().root, 0, 0, 1024, 768, {0x10, 0x10, 0x10});
        scene.sync();
        auto before = StackingOrder(scene);
        ASSERT_LT(std::find(before.begin(), before.end(), window->id), std::find(before.begin(), before.end(), cover));

        auto second = Start(c.args);
        EXPECT_TRUE(ExitedWith(second->WaitExit(10s), 0));
        EXPECT_TRUE(WindowsOf(second->Pid()).empty());
        auto after = StackingOrder(scene);
        // After the second start, the first window lies above the cover and has the input focus,
        // while the second process exits with 0 and shows no window.
        EXPECT_GT(std::find(after.begin(), after.end(), window->id), std::find(after.begin(), after.end(), cover));
        auto* focus = xcb_get_input_focus_reply(scene.connection(), xcb_get_input_focus(scene.connection()), nullptr);
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->focus, window->id);
        std::free(focus);
        scene.destroy(cover);
    }
}

TEST_F(KzintProcess, DoubleClickOnTheIconOpensTheSettings) {
    auto tray = StartTray();
    auto icons = TrayIconsOf(tray->Pid());
    ASSERT_EQ(icons.size(), 1u);
    const XWindow& icon = icons[0];
    // A double click of button 1, with 60 ms between the two clicks, aimed at the icon's centre.
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(icon.x + icon.width / 2), std::to_string(icon.y + icon.height / 2),
                         "click", "--repeat", "2", "--delay", "60", "1"}));
    EXPECT_TRUE(WaitUntil([] { return WindowNamedExists("Glass pane settings"); }, 10s));
}

TEST_F(KzintProcess, IconComesBackWhenTheTrayHostRestarts) {
    auto tray = StartTray();
    // Stopping the test tray host removes the icon. The tray instance must then dock again when a
    // new host starts.
    ASSERT_TRUE(kzsvc::test::StopTestTrayHost()) << "needs the test tray host";
    ASSERT_TRUE(WaitUntil([&] { return TrayIconsOf(tray->Pid()).empty(); }, 5s));
    auto host = kzsvc::test::StartTrayHost();
    EXPECT_TRUE(WaitUntil([&] { return TrayIconsOf(tray->Pid()).size() == 1; }, 10s));
    EXPECT_TRUE(tray->Running());
}

// The menu's items by their mnemonics: Manual Glass pane starts the finder,
// Exit ends the tray instance with quit code 2.
TEST_F(KzintProcess, IconMenuStartsTheFinderAndExits) {
    auto tray = StartTray();
    auto icons = TrayIconsOf(tray->Pid());
    ASSERT_EQ(icons.size(), 1u);
    const XWindow icon = icons[0];
    // Treats as the menu any viewable window of the tray process that is neither the icon nor
    // beside it under the icon's parent, and is taller than 40 pixels.
    auto menuShown = [&] {
        for (const XWindow& w : WindowsOf(tray->Pid()))
            if (w.viewable && w.id != icon.id && w.parent != icon.parent && w.height > 40) return true;
        return false;
    };
    auto choose = [&](const char* mnemonic) {
        std::this_thread::sleep_for(500ms); // a person's pace between two menus
        ASSERT_TRUE(Xdotool({"mousemove", std::to_string(icon.x + icon.width / 2),
                             std::to_string(icon.y + icon.height / 2), "click", "3"}));
        ASSERT_TRUE(WaitUntil(menuShown, 5s));
        // A menu is mapped a moment before it holds the keyboard; on a busy
        // machine a key in between goes elsewhere, and a person presses again.
        bool closed = false;
        // Up to three presses, each followed by a 2 s wait for the menu to close.
        for (int press = 0; press < 3 && !closed; ++press) {
            ASSERT_TRUE(Xdotool({"key", mnemonic}));
            closed = WaitUntil([&] { return !menuShown(); }, 2s);
        }
        ASSERT_TRUE(closed);
    };
    choose("m");
    EXPECT_TRUE(WaitUntil([] { return WindowNamedExists("Manual Glass pane"); }, 10s));
    choose("e");
    EXPECT_TRUE(ExitedWith(tray->WaitExit(10s), 2));
}

TEST_F(KzintProcess, FinderClosedEndsWithQuitCodeTwo) {
    auto finder = Start({"/finder"});
    std::optional<XWindow> window;
    ASSERT_TRUE(WaitUntil([&] { return (window = WindowNamed(finder->Pid(), "Manual Glass pane")).has_value(); }, 10s));
    // Escape closes the finder, and the process ends with quit code 2.
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(window->id), "key", "Escape"}));
    EXPECT_TRUE(ExitedWith(finder->WaitExit(10s), 2));
}

TEST_F(KzintProcess, LanguageModuleTranslatesTheDialogs) {
    // With deflang set to de, the finder's title is expected in German.
    SetLanguage("de");
    auto finder = Start({"/finder"});
    EXPECT_TRUE(WaitUntil([&] { return WindowNamed(finder->Pid(), "Manuelles Glass pane").has_value(); }, 10s));
}

} // namespace
