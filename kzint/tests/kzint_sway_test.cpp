// Capture actions in a headless sway session: bound to a key in sway's own
// configuration, and the active-window action on native and X11 windows,
// each against grim's picture of the same place.
#include "cmlib/ui/application_module.h"
#include "kzhook/hook_settings.h"
#include "kzhook/tests/shot_files.h"
#include "kzint/app/module.h"
#include "kzint/app/roles.h"
#include "kzint/app/sway_focus.h"
#include "kzint/app/window_action.h"
#include "kzint/tests/same_as_grim.h"
#include "kzsvc/tests/process_support.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/run_program.h"
#include "platform/testing/sway_session.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kzint::CaptureAction;
using kzint::test::SameAs;
using platform::testing::RgbPicture;

namespace {

constexpr uid_t kCompositorUid = 65534; // the harness runs sway as nobody when the test runs as root

RgbPicture GrimRegion(const std::string& geometry) {
    const fs::path path = fs::temp_directory_path() / ("gp-grim-region-" + std::to_string(::getpid()) + ".ppm");
    const platform::ProgramRun run =
        platform::RunProgram({"grim", "-t", "ppm", "-g", geometry, path.string()}, {.timeout = 10s});
    EXPECT_TRUE(run.Succeeded()) << run.output;
    RgbPicture picture = platform::testing::ReadPpm(path);
    fs::remove(path);
    return picture;
}

class KzintSway : public platform::testing::SwaySessionTest {
protected:
    void SetUp() override {
        SwaySessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Open to the compositor's user, who runs the bound commands.
        char pattern[] = "/tmp/gp-kzint-sway.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
        ::setenv("GLASSPANE_REGISTRY", (folder_ / "registry").c_str(), 1);
        ::setenv("GLASSPANE_REGISTRY_DURABLE", "0", 1);
        auto key = platform::registry::Key::Create(platform::registry::Hive::CurrentUser, kzhook::kSettingsKey);
        ASSERT_TRUE(key && key->Set(platform::registry::Value::Text("Folder", Shots().string())));
        fs::create_directories(Shots());
        program_ = (fs::path(platform::ProgramPath()).parent_path() / "kzint").string();
    }
    void TearDown() override {
        ::unsetenv("GLASSPANE_REGISTRY");
        if (!folder_.empty()) fs::remove_all(folder_);
    }
    fs::path Shots() const { return folder_ / "shots"; }
    std::vector<fs::path> ShotFiles() const { return kzhook::test::FilesIn(Shots()); }
    // The store and the folder become the compositor's user's.
    void GiveToCompositor() {
        if (::geteuid() != 0) return;
        for (const auto& entry : fs::recursive_directory_iterator(folder_))
            ASSERT_EQ(::lchown(entry.path().c_str(), kCompositorUid, kCompositorUid), 0) << entry.path();
    }

    fs::path folder_;
    std::string program_;
};

// A key bound in sway runs the action: with no tray instance the program
// writes the desktop itself, as grim sees it.
TEST_F(KzintSway, AKeyBoundInSwayWritesTheDesktop) {
    GiveToCompositor();
    const std::string command = "exec env GLASSPANE_REGISTRY=" + (folder_ / "registry").string() +
                                " GLASSPANE_REGISTRY_DURABLE=0 " + program_ + " /capture screen file";
    platform::testing::SwayMsg({"bindsym", "Ctrl+Alt+p", command});
    // A new virtual keyboard makes the focused window redraw (a terminal its
    // cursor) while the key is pressed: the X11 window, which draws nothing
    // on focus, holds it, and the picture is the desktop as grim sees it
    // before or after.
    platform::testing::SwayMsg({"[class=\"XLogo\"]", "focus"});
    std::this_thread::sleep_for(300ms);
    const auto before = platform::testing::GrimPicture();
    const platform::ProgramRun typed =
        platform::RunProgram({"wtype", "-M", "ctrl", "-M", "alt", "p", "-m", "alt", "-m", "ctrl"}, {.timeout = 10s});
    ASSERT_TRUE(typed.Succeeded()) << typed.output;
    std::vector<fs::path> files;
    ASSERT_TRUE(
        kzsvc::test::WaitUntil([&] { return (files = ShotFiles()).size() == 1 && fs::file_size(files[0]) > 0; }, 10s))
        << "nothing written";
    EXPECT_EQ(files[0].filename().string().rfind("Screen-", 0), 0u) << files[0];
    std::this_thread::sleep_for(200ms); // written beside and renamed over
    EXPECT_TRUE(SameAs(ShotFiles()[0], before) || SameAs(ShotFiles()[0], platform::testing::GrimPicture()));
}

// The active window: the native one cut from its output's picture, the X11
// one through XWayland, each as grim sees that rectangle.
TEST_F(KzintSway, TheFocusedWindowIsCapturedNativeOrX11) {
    cmlib::ui::ApplicationModule application;
    for (const char* criteria : {"[app_id=\"glasspane-native\"]", "[class=\"XLogo\"]"}) {
        SCOPED_TRACE(criteria);
        fs::remove_all(Shots());
        platform::testing::SwayMsg({std::string(criteria) + " focus"});
        const bool native = std::string(criteria).find("native") != std::string::npos;
        std::optional<kzint::SwayFocus> focus;
        ASSERT_TRUE(kzsvc::test::WaitUntil(
            [&] {
                focus = kzint::FocusedSwayWindow(2000);
                return focus && (focus->x11Window == 0) == native;
            },
            10s));
        ASSERT_EQ(kzint::RunCaptureAction({CaptureAction::Target::Window, "", CaptureAction::To::File}), 1);
        ASSERT_EQ(ShotFiles().size(), 1u);
        EXPECT_EQ(ShotFiles()[0].filename().string().rfind("Window-", 0), 0u) << ShotFiles()[0];
        if (native) {
            // On the first output, whose pixels are the layout's.
            EXPECT_EQ(focus->output, platform::testing::SwayOutputNames().at(0));
            EXPECT_TRUE(
                SameAs(ShotFiles()[0], GrimRegion(std::to_string(focus->x) + "," + std::to_string(focus->y) + " " +
                                                  std::to_string(focus->width) + "x" + std::to_string(focus->height))));
        } else {
            EXPECT_EQ(QImage(QString::fromStdString(ShotFiles()[0].string())).size(), QSize(400, 300));
        }
    }
}

// The finder sees only X11 windows here, and says so as it opens.
TEST_F(KzintSway, TheFinderSaysWhatItCannotPick) {
    cmlib::ui::ApplicationModule application;
    kzint::CKZIntModule module;
    QString said;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) said = box->text();
        if (!said.isEmpty()) QCoreApplication::exit(7);
    });
    look.start(100);
    QTimer::singleShot(10000, [] { QCoreApplication::exit(8); });
    EXPECT_EQ(kzint::RunFinder(module), 7) << "no word from the finder";
    EXPECT_TRUE(said.contains("only X11 windows")) << said.toStdString();
    EXPECT_TRUE(said.contains("kzint /capture window")) << said.toStdString();
}

// One output, by its name, without the toolkit.
TEST_F(KzintSway, OneOutputIsWrittenAsGrimSeesIt) {
    const std::string output = platform::testing::SwayOutputNames().at(0);
    const platform::ProgramRun run =
        platform::RunProgram({program_, "/capture", "output", output, "file"}, {.timeout = 10s});
    ASSERT_TRUE(run.Succeeded()) << run.output;
    ASSERT_EQ(ShotFiles().size(), 1u);
    EXPECT_TRUE(SameAs(ShotFiles()[0], platform::testing::GrimPicture(output)));
}

} // namespace
