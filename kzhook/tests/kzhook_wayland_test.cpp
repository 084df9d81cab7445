// The hot keys' captures in a Wayland session (headless sway): the screen as
// the compositor shows it, or a box saying why it cannot be captured.
#include "cmlib/env/module_environment.h"
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/testing/message_box_watch.h"
#include "kzhook/kzhook.h"
#include "kzhook/tests/settings_support.h"
#include "kzlib/tests/bmp_file.h"
#include "kzlib/tests/same_picture.h"
#include "kzlib/tests/scratch_dir.h"
#include "platform/registry.h"
#include "platform/testing/sway_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

namespace {

// SetUp returns early when the sway session was skipped or failed. Otherwise it points
// GLASSPANE_REGISTRY at a scratch file before writing any setting, and sets Format 1 so saved
// files can be loaded as BMP. The application module is created last.
class KzhookWayland : public platform::testing::SwaySessionTest {
protected:
    void SetUp() override {
        SwaySessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ::setenv("GLASSPANE_REGISTRY", scratch_.file("registry").c_str(), 1);
        kzhook::test::SetHookText("Folder", Shots().string());
        kzhook::test::SetHookNumber("Format", 1);
        application_ = std::make_unique<cmlib::ui::ApplicationModule>();
    }
    void TearDown() override { ::unsetenv("GLASSPANE_REGISTRY"); }

    fs::path Shots() const { return scratch_.path() / "shots"; }

    kzlib_test::ScratchDir scratch_;
    std::unique_ptr<cmlib::ui::ApplicationModule> application_;
};

// A return of 1 means one file was saved, and it must match, pixel for pixel, the picture
// GrimPicture returns.
TEST_F(KzhookWayland, TheScreenIsSavedAsTheCompositorShowsIt) {
    ASSERT_EQ(_KeyboardSnapshotEx(0, true, false), 1);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(Shots())) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(
        kzlib_test::SamePicture(kzlib_test::BmpFile::load(files[0].string()), platform::testing::GrimPicture()));
}

// Forcing CaptureSource to x11 in the machine hive must give 0 and a box naming rootless XWayland,
// leaving the shots folder missing or empty.
TEST_F(KzhookWayland, AScreenThatCannotBeSeenIsSaidAndNothingSaved) {
    auto product = Key::Create(Hive::LocalMachine, cmlib::kProductKey);
    ASSERT_TRUE(product && product->Set(Value::Text("CaptureSource", "x11")));
    cmlib::ui::testing::MessageBoxWatch boxes;
    EXPECT_EQ(_KeyboardSnapshotEx(0, true, false), 0);
    EXPECT_NE(boxes.text.toStdString().find("rootless XWayland"), std::string::npos) << boxes.text.toStdString();
    EXPECT_FALSE(fs::exists(Shots()) && !fs::is_empty(Shots()));
}

} // namespace
