// The active-window action where the compositor tells no program where its
// windows are (GNOME, KDE: no sway IPC) and a native window has the focus: the
// window is asked of the desktop portal's interactive Screenshot, whose
// dialog lets the user pick it. The wlroots portal that runs here offers no
// dialog and answers such a request with a failure, which still carries the
// request (read off the bus) and its answer end to end.
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/testing/message_box_watch.h"
#include "kzhook/hook_settings.h"
#include "kzhook/tests/shot_files.h"
#include "kzint/app/window_action.h"
#include "kzsvc/tests/process_support.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/sway_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using kzint::CaptureAction;
using namespace std::chrono_literals;

namespace {

class KzintPortalPick : public platform::testing::SwaySessionTest {
protected:
    void SetUp() override {
        SwaySessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        char pattern[] = "/tmp/gp-kzint-pick.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ::setenv("GLASSPANE_REGISTRY", (folder_ / "registry").c_str(), 1);
        ::setenv("GLASSPANE_REGISTRY_DURABLE", "0", 1);
        auto key = platform::registry::Key::Create(platform::registry::Hive::CurrentUser, kzhook::kSettingsKey);
        ASSERT_TRUE(key && key->Set(platform::registry::Value::Text("Folder", Shots().string())));
        ASSERT_TRUE(key->Set(platform::registry::Value::Number("Format", 4)));
        // The native window has the focus, and no sway IPC says where it is.
        platform::testing::SwayMsg({"[app_id=\"glasspane-native\"] focus"});
        ::unsetenv("SWAYSOCK");
    }
    void TearDown() override {
        ::unsetenv("GLASSPANE_REGISTRY");
        if (!folder_.empty()) fs::remove_all(folder_);
    }
    fs::path Shots() const { return folder_ / "shots"; }

    fs::path folder_;
};

TEST_F(KzintPortalPick, TheWindowIsAskedOfThePortalsDialog) {
    const fs::path calls = folder_ / "bus.log";
    kzsvc::test::ChildProcess monitor("/usr/bin/dbus-monitor",
                                      {"--session", "interface='org.freedesktop.portal.Screenshot'"}, calls.string(),
                                      calls.string());
    ASSERT_TRUE(kzsvc::test::WaitUntil([&] { return fs::exists(calls) && fs::file_size(calls) > 0; }, 5s))
        << "dbus-monitor did not start";
    cmlib::ui::ApplicationModule application;
    cmlib::ui::testing::MessageBoxWatch boxes;
    EXPECT_EQ(kzint::RunCaptureAction({CaptureAction::Target::Window, "", CaptureAction::To::File}), 0);
    // The portal's refusal, in words of its own, and nothing saved.
    EXPECT_NE(boxes.text.toStdString().find("could not let a window be picked"), std::string::npos)
        << boxes.text.toStdString();
    EXPECT_TRUE(kzhook::test::FilesIn(Shots()).empty());
    // The call asked for the desktop's dialog.
    std::ifstream in(calls);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t call = said.find("member=Screenshot");
    ASSERT_NE(call, std::string::npos) << said;
    const size_t option = said.find("\"interactive\"", call);
    ASSERT_NE(option, std::string::npos) << said;
    EXPECT_EQ(said.find("variant", option), said.find("variant             boolean true", option)) << said;
}

// Without a portal to ask, the user is told why and nothing is saved.
TEST_F(KzintPortalPick, WithoutAPortalTheReasonIsShown) {
    platform::testing::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    cmlib::ui::ApplicationModule application;
    cmlib::ui::testing::MessageBoxWatch boxes;
    EXPECT_EQ(kzint::RunCaptureAction({CaptureAction::Target::Window, "", CaptureAction::To::File}), 0);
    EXPECT_NE(boxes.text.toStdString().find("session bus"), std::string::npos) << boxes.text.toStdString();
    EXPECT_TRUE(kzhook::test::FilesIn(Shots()).empty());
}

} // namespace
