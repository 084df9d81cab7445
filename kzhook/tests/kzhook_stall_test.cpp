// The capture actions while their X server is stopped: a server that takes
// connections and requests and never answers. CaptureTimeout is read once per
// process, so these cases have a program of their own with it set to 1 s.
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/testing/message_box_watch.h"
#include "kzhook/hot_keys.h"
#include "kzhook/kzhook.h"
#include "kzhook/tests/settings_support.h"
#include "kzlib/tests/capture_timeout_registry.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One CaptureTimeout, with room for a connection attempt and a busy machine.
constexpr auto kBound = 4s;

// Each test gets a scratch folder with a registry file holding CaptureTimeout 1 and a Folder
// setting aimed at its shots folder. scratch_ is declared before registry_, so the folder exists
// when the registry file is made.
class KzhookStall : public testing::Test {
protected:
    void SetUp() override {
        // A registry that could not be written ends the test here, before any capture runs with
        // the default timeout.
        ASSERT_TRUE(registry_.Ok());
        kzhook::test::SetHookText("Folder", Shots().string());
    }

    fs::path Shots() const { return scratch_.path() / "shots"; }
    // Zero is reported while the shots folder is missing, since the first successful save is what
    // creates it.
    size_t ShotCount() const {
        return fs::exists(Shots()) ? size_t(std::distance(fs::directory_iterator(Shots()), fs::directory_iterator()))
                                   : 0;
    }

    kzlib_test::ScratchDir scratch_;
    kzlib_test::CaptureTimeoutRegistry registry_{scratch_.file("registry"), 1};
    cmlib::ui::ApplicationModule application_;
};

// only_if_exists is 0, so the atom is created if absent; the reply is released with free as xcb
// requires, and a failed request yields XCB_ATOM_NONE.
xcb_atom_t InternedAtom(kzlib_test::XScene& scene, std::string_view name) {
    auto* reply = xcb_intern_atom_reply(
        scene.connection(), xcb_intern_atom(scene.connection(), 0, uint16_t(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

TEST_F(KzhookStall, ActionsFailWithTheReasonWithinTheTimeOutAndSaveAgainOnceTheServerRuns) {
    // A private server is used so pausing it stops only this test's display, and DisplayOverride
    // points the capture code at it.
    kzlib_test::PrivateXvfb server("320x240x24", {});
    const kzlib_test::DisplayOverride useIt(server.display().c_str());
    kzlib_test::XScene scene;
    const xcb_window_t window = scene.window(scene.screen().root, 10, 20, 120, 90, {0x30, 0x60, 0x90});
    const xcb_atom_t ctrlPrint = InternedAtom(scene, kzhook::kHotKeys[1].atomName);
    ASSERT_NE(ctrlPrint, XCB_ATOM_NONE);
    // The sync makes the window and atom exist on the server before it is first paused.
    scene.sync();

    struct Case {
        const char* name;
        std::function<int()> act;
    };
    const Case cases[] = {
        {"screen", [] { return kzSnapshotTo(0, KZHOOK_TO_FILE); }},
        {"window", [&] { return kzSnapshotTo(window, KZHOOK_TO_FILE); }},
        {"active window", [] { return kzSnapshotActiveTo(KZHOOK_TO_FILE); }},
        {"hot key", [&] { return _KeyboardSnapshot(ctrlPrint, kzhook::kModControl); }},
        {"active window hot key", [&] { return _KeyboardSnapshot(ctrlPrint, kzhook::kModControl | kzhook::kModAlt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = ShotCount();
        cmlib::ui::testing::MessageBoxWatch boxes;
        // The message box watch is made before the pause, and the clock starts after it, so only
        // the stalled action is timed.
        server.pause();
        const auto start = std::chrono::steady_clock::now();
        const int stalled = c.act();
        const auto waited = std::chrono::steady_clock::now() - start;
        // The server resumes before any expectation, so the retry below talks to a running server.
        server.resume();
        EXPECT_EQ(stalled, 0);
        // kBound of 4 s against a 1 s timeout shows the action gave up instead of waiting on the
        // server.
        EXPECT_LT(waited, kBound);
        EXPECT_EQ(ShotCount(), before);
        EXPECT_NE(boxes.text.toStdString().find("did not answer within 1000 ms"), std::string::npos)
            << boxes.text.toStdString();

        // The same action must then save exactly one file, so a timeout leaves the capture path
        // usable.
        EXPECT_EQ(c.act(), 1) << "once the server runs again";
        EXPECT_EQ(ShotCount(), before + 1);
    }
}

} // namespace
