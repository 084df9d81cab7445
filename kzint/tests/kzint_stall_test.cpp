// The program's window look-ups and hot keys while their X server is stopped:
// a server that takes connections and requests and never answers. Each gives
// up at CaptureTimeout (1 s here; it is read once per process), gives its
// connection up and works on a new one once the server runs again.
#include "kzhook/hot_keys.h"
#include "kzint/x11/client_window.h"
#include "kzint/x11/hot_keys.h"
#include "kzint/x11/reply_deadline.h"
#include "kzint/x11/window_frame.h"
#include "kzint/x11/window_query.h"
#include "kzlib/tests/capture_timeout_registry.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using namespace std::chrono_literals;
using kzint::x11::XConnection;

namespace {

// One CaptureTimeout, with room for a busy machine.
constexpr auto kBound = 3s;

// Members are built in declaration order, so the registry file lies in the scratch directory and
// the display override names a server that is already running.
class KzintStall : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(registry_.Ok()); }

    kzlib_test::ScratchDir scratch_;
    kzlib_test::CaptureTimeoutRegistry registry_{scratch_.file("registry"), 1};
    kzlib_test::PrivateXvfb server_{"320x240x24", {}};
    kzlib_test::DisplayOverride useIt_{server_.display().c_str()};
};

TEST_F(KzintStall, WindowLookUpsFailWithinTheTimeOutAndAnswerOnANewConnectionOnceTheServerRuns) {
    kzlib_test::XScene scene;
    // The window is at (10,20) on the root and its 40×30 child at (5,5) inside it, so the child
    // covers (15,25) to (55,55) on the screen and the point (30,40) falls in it.
    const xcb_window_t window = scene.window(scene.screen().root, 10, 20, 120, 90, {0x30, 0x60, 0x90});
    const xcb_window_t child = scene.window(window, 5, 5, 40, 30, {0x90, 0x60, 0x30});
    // WM_CLASS holds the instance name and then the class name, each ended by a NUL; sizeof counts
    // the final NUL too, and ClassName is expected to give the second name.
    static constexpr char kClass[] = "stall\0StallTest";
    xcb_change_property(scene.connection(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof kClass, kClass);
    scene.sync();

    struct Case {
        const char* name;
        // Whether the look-up found what the scene holds.
        std::function<bool(const XConnection&)> found;
    };
    const Case cases[] = {
        {"window from point", [&](const XConnection& x) { return kzint::x11::WindowFromPoint(x, 30, 40) == child; }},
        {"is window", [&](const XConnection& x) { return kzint::x11::IsWindow(x, child); }},
        {"top level", [&](const XConnection& x) { return kzint::x11::TopLevelOf(x, child) == window; }},
        {"top-level client", [&](const XConnection& x) { return kzint::x11::TopLevelClientOf(x, child) == window; }},
        {"rectangle",
         [&](const XConnection& x) {
             const auto rect = kzint::x11::WindowRect(x, child);
             // Left 15 and top 25 are the child's offset (5,5) plus its parent's (10,20), so the
             // rectangle is in root coordinates.
             return rect && rect->left == 15 && rect->top == 25 && rect->Width() == 40;
         }},
        {"class name", [&](const XConnection& x) { return kzint::x11::ClassName(x, child) == "StallTest"; }},
        {"frame", [&](const XConnection& x) { return kzint::x11::DrawFrame(x, window, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened while the server still answers, so only the look-up meets the stopped server.
        const auto x = XConnection::Shared(kzint::x11::ReplyDeadline());
        ASSERT_TRUE(x);
        server_.pause();
        const auto start = std::chrono::steady_clock::now();
        const bool found = c.found(*x);
        const auto waited = std::chrono::steady_clock::now() - start;
        // Resumed before any check, so a failed expectation still leaves the server running for
        // the fresh connection and for later cases.
        server_.resume();
        EXPECT_FALSE(found);
        EXPECT_LT(waited, kBound);
        EXPECT_FALSE(x->Usable()) << "a connection whose wait timed out is given up";

        // The stalled connection is no longer usable, so Shared has to open another, which answers
        // now that the server runs.
        const auto fresh = XConnection::Shared(kzint::x11::ReplyDeadline());
        ASSERT_TRUE(fresh);
        EXPECT_NE(fresh, x);
        EXPECT_TRUE(c.found(*fresh)) << "once the server runs again";
    }
}

TEST_F(KzintStall, HotKeysFailWithinTheTimeOutAndRegisterOnANewConnectionOnceTheServerRuns) {
    int argc = 1;
    char name[] = "kzint_stall_test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    kzint::x11::HotKeyRegistry keys([](uint32_t, uint32_t) {});
    const uint32_t id = keys.AddAtom("GLASSPANE_STALL_HOT_KEY");
    ASSERT_NE(id, 0u);

    server_.pause();
    const auto start = std::chrono::steady_clock::now();
    // Register gives an errno value: ETIMEDOUT while the paused server never answers, 0 once the
    // grab is made.
    const int stalled = keys.Register(id, kzhook::kModControl);
    const auto waited = std::chrono::steady_clock::now() - start;
    server_.resume();
    EXPECT_EQ(stalled, ETIMEDOUT) << std::strerror(stalled);
    EXPECT_LT(waited, kBound);

    EXPECT_EQ(keys.Register(id, kzhook::kModControl), 0) << "once the server runs again";
    // The grab is in force: another client can't have the key.
    kzlib_test::XScene other;
    const xcb_setup_t* setup = xcb_get_setup(other.connection());
    int refused = 0;
    // Which key code the registry grabbed is not known here, so every key code in the server's
    // range is tried with Control on the root; a single refusal shows the grab holds.
    for (int code = setup->min_keycode; code <= setup->max_keycode; ++code) {
        auto* error = xcb_request_check(
            other.connection(), xcb_grab_key_checked(other.connection(), 1, other.screen().root, XCB_MOD_MASK_CONTROL,
                                                     uint8_t(code), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        refused += error != nullptr;
        // xcb_request_check returns either null or an error that the caller frees, and free on
        // null does nothing.
        std::free(error);
    }
    EXPECT_GT(refused, 0);
}

} // namespace
