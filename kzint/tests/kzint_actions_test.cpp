// Capture actions as a key binding runs them: the program handing its action
// to a running tray instance, or doing it itself when none runs. Each case
// on its own Xvfb with a tray host.
#include "kzhook/hook_settings.h"
#include "kzhook/tests/settings_support.h"
#include "kzhook/tests/shot_files.h"
#include "kzint/handover/action_channel.h"
#include "kzint/handover/capture_command.h"
#include "kzlib/kzlib.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"
#include "kzsvc/tests/process_support.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kzsvc::test;

namespace {

std::string Read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

QImage Pixels(const fs::path& file) {
    QImage image;
    // A file appears first and is then renamed over: wait until it is whole.
    WaitUntil([&] { return !(image = QImage(QString::fromStdString(file.string()))).isNull(); }, 5s);
    return image.convertToFormat(QImage::Format_RGB32);
}

class CaptureActions : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("GLASSPANE_REGISTRY", scratch_.file("registry").c_str(), 1);
        program_ = (fs::path(platform::ProgramPath()).parent_path() / "kzint").string();
        kzhook::test::SetHookText("Folder", Shots().string());
        // Something to see besides the background.
        scene_.window(scene_.screen().root, 40, 30, 300, 200, {0xd0, 0x20, 0x20});
        window_ = scene_.window(scene_.screen().root, 500, 300, 250, 170, {0x20, 0x90, 0xf0});
        scene_.sync();
    }
    void TearDown() override { ::unsetenv("GLASSPANE_REGISTRY"); }

    fs::path Shots() const { return scratch_.path() / "shots"; }
    std::vector<fs::path> ShotFiles() const { return kzhook::test::FilesIn(Shots()); }
    // The one file that is not among those that were there before.
    fs::path NewShot(const std::vector<fs::path>& before) {
        EXPECT_TRUE(WaitUntil([&] { return ShotFiles().size() == before.size() + 1; }, 10s)) << "no new file";
        for (const fs::path& file : ShotFiles())
            if (std::find(before.begin(), before.end(), file) == before.end()) return file;
        return {};
    }
    struct Ran {
        int exitCode = -1;
        std::string output;
    };
    Ran Capture(const std::vector<std::string>& words) {
        std::vector<std::string> args{"/capture"};
        args.insert(args.end(), words.begin(), words.end());
        const fs::path output = scratch_.path() / "stdout.txt";
        ChildProcess child(program_, args, {}, output.string());
        auto status = child.WaitExit(10s);
        return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, Read(output)};
    }
    // Without its icon, so that no balloon covers part of the next picture:
    // it is ready once its end of the action channel is bound.
    std::unique_ptr<ChildProcess> StartTrayWithoutIcon() {
        auto key = platform::registry::Key::Create(platform::registry::Hive::CurrentUser, kzhook::kIntegrationKey);
        EXPECT_TRUE(key && key->Set(platform::registry::Value::Number(std::string(kzhook::kShowIconValue), 0)));
        auto tray = std::make_unique<ChildProcess>(program_, std::vector<std::string>{});
        const std::string bound = "@" + platform::NamedEvent::SocketName(kzint::ActionChannelName());
        EXPECT_TRUE(WaitUntil([&] { return Read("/proc/net/unix").find(bound) != std::string::npos; }, 10s))
            << "no tray instance";
        return tray;
    }
    QImage ScreenNow() {
        const std::string reference = scratch_.file("reference.bmp");
        EXPECT_EQ(SaveDIBFromHWNDToFileA(0, reference.c_str()), 1);
        return Pixels(reference);
    }

    kzlib_test::ScratchDir scratch_;
    kzlib_test::XScene scene_;
    xcb_window_t window_ = 0;
    std::string program_;
};

// No tray instance: the program writes the screen itself, as a "Screen-" PNG
// in the capture component's folder, and names it on standard output.
TEST_F(CaptureActions, WithoutATrayInstanceTheScreenIsWrittenDirectly) {
    const Ran ran = Capture({"screen", "file"});
    EXPECT_EQ(ran.exitCode, 0);
    ASSERT_EQ(ShotFiles().size(), 1u) << "written before the program ended";
    const fs::path shot = ShotFiles()[0];
    EXPECT_EQ(ran.output, shot.string() + "\n");
    EXPECT_EQ(shot.filename().string().rfind("Screen-", 0), 0u) << shot;
    EXPECT_EQ(shot.extension(), ".png");
    EXPECT_EQ(Pixels(shot), ScreenNow());
}

// Handed to the tray instance, an action writes what the hot key with the
// same meaning writes: the same picture, in the same folder and format.
TEST_F(CaptureActions, HandedToTheTrayInstanceTheyWriteWhatTheHotKeysWrite) {
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(window_)}));
    auto tray = StartTrayWithoutIcon();
    struct Case {
        std::vector<std::string> words;
        std::string hotKey;
        const char* prefix;
    };
    const Case cases[] = {
        {{"screen", "file"}, "ctrl+Print", "Screen-"},
        {{"window", "file"}, "ctrl+alt+Print", "Window-"},
        {{"screen"}, "Print", "Screen-"}, // the default destination, a file here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hotKey);
        std::vector<fs::path> before = ShotFiles();
        const Ran ran = Capture(c.words);
        EXPECT_EQ(ran.exitCode, 0);
        EXPECT_EQ(ran.output, "") << "the tray instance wrote it, not the command";
        const fs::path handed = NewShot(before);
        EXPECT_EQ(handed.filename().string().rfind(c.prefix, 0), 0u) << handed;
        before = ShotFiles();
        ASSERT_TRUE(Xdotool({"key", c.hotKey}));
        const fs::path pressed = NewShot(before);
        EXPECT_EQ(handed.extension(), pressed.extension());
        EXPECT_EQ(Pixels(handed), Pixels(pressed));
    }
    EXPECT_TRUE(tray->Running());
}

// A process the tray instance starts for an action that may wait for a
// person (a pick in the portal's dialog) does the action itself rather than
// hand it back, and still writes what the tray would.
TEST_F(CaptureActions, AProcessTheTrayStartsDoesTheActionItself) {
    auto tray = StartTrayWithoutIcon();
    ::setenv(kzint::kCaptureHereVariable, "1", 1);
    const Ran ran = Capture({"screen", "file"});
    ::unsetenv(kzint::kCaptureHereVariable);
    EXPECT_EQ(ran.exitCode, 0);
    ASSERT_EQ(ShotFiles().size(), 1u) << "written before the program ended";
    EXPECT_EQ(ran.output, ShotFiles()[0].string() + "\n") << "the command wrote it, not the tray instance";
    EXPECT_TRUE(tray->Running());
}

// The active window needs the toolkit: without a tray instance the program
// loads its Qt part and captures as the hot key does, then says where the
// file went in a box, which it keeps open until it is closed.
TEST_F(CaptureActions, WithoutATrayInstanceTheActiveWindowIsCapturedByTheQtPart) {
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(window_)}));
    ChildProcess capture(program_, {"/capture", "window", "file"});
    const fs::path shot = NewShot({});
    EXPECT_EQ(shot.filename().string().rfind("Window-", 0), 0u) << shot;
    EXPECT_EQ(Pixels(shot).size(), QSize(250, 170));
    std::optional<XWindow> box;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const XWindow& w : WindowsOf(capture.Pid()))
                if (w.viewable && w.name == "Screenshot saved") box = w;
            return box.has_value();
        },
        10s));
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(box->id), "key", "Return"}));
    auto status = capture.WaitExit(10s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

} // namespace
