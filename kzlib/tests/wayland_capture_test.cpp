// Captures in a headless sway session with a turned output and one at scale 2,
// compared pixel for pixel with the reference tool's pictures of the same screen.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kzlib/kzlib.h"
#include "kzlib/tests/bmp_file.h"
#include "kzlib/tests/same_picture.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/sway_session.h"

namespace kzlib_test {
namespace {

using platform::testing::GrimPicture;
using platform::testing::ScopedEnv;
using platform::testing::SwayMsg;
using Clock = std::chrono::steady_clock;

void* intoVector(void* context, size_t bytes) {
    auto& into = *static_cast<std::vector<uint8_t>*>(context);
    into.resize(bytes);
    return into.data();
}

BmpFile captureScreen(const char* output) {
    std::vector<uint8_t> bytes;
    errno = 0;
    if (!SaveScreenToMemory(output, intoVector, &bytes))
        throw std::runtime_error(std::string("capture failed: ") + kzCaptureFailure());
    return BmpFile::parse(std::move(bytes));
}

class WaylandCapture : public platform::testing::SwaySessionTest {
protected:
    void TearDown() override { kzSetCaptureSource("auto"); }
};

TEST_F(WaylandCapture, AutoChoosesTheCompositorsScreenCopy) { EXPECT_STREQ(kzCaptureSourceName(), "screencopy"); }

// The whole desktop: both outputs at their places, the turned one scaled up
// to the other's scale, as the reference puts them together.
TEST_F(WaylandCapture, WholeDesktopMatchesTheReference) {
    const BmpFile ours = captureScreen(nullptr);
    EXPECT_TRUE(SamePicture(ours, GrimPicture()));
}

TEST_F(WaylandCapture, WindowZeroIsTheWholeDesktop) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(SaveDIBFromHWNDToMemory(0, intoVector, &bytes)) << kzCaptureFailure();
    EXPECT_TRUE(SamePicture(BmpFile::parse(std::move(bytes)), GrimPicture()));
}

class WaylandOutputCapture : public WaylandCapture, public ::testing::WithParamInterface<const char*> {};

// One output at its own pixel size: turned by a quarter, or at scale 2.
TEST_P(WaylandOutputCapture, MatchesTheReference) {
    const BmpFile ours = captureScreen(GetParam());
    EXPECT_TRUE(SamePicture(ours, GrimPicture(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Outputs, WaylandOutputCapture, ::testing::Values("HEADLESS-1", "HEADLESS-2"));

TEST_F(WaylandCapture, UnknownOutputFailsNamingIt) {
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(SaveScreenToMemory("HEADLESS-9", intoVector, &bytes));
    EXPECT_EQ(errno, ENODEV);
    EXPECT_NE(std::string(kzCaptureFailure()).find("HEADLESS-9"), std::string::npos) << kzCaptureFailure();
}

// The rootless XWayland's root window is black: it must never come back as
// a picture of the screen, whether the source is asked for by name or the
// process sees only the X display.
TEST_F(WaylandCapture, RootlessXWaylandIsRefusedNotBlack) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kzSetCaptureSource("x11"));
    EXPECT_FALSE(SaveScreenToMemory(nullptr, intoVector, &bytes));
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_NE(std::string(kzCaptureFailure()).find("rootless XWayland"), std::string::npos) << kzCaptureFailure();
    EXPECT_EQ(kzGetDC(0), nullptr);

    ASSERT_TRUE(kzSetCaptureSource("auto"));
    const ScopedEnv onlyX("WAYLAND_DISPLAY", nullptr);
    EXPECT_STREQ(kzCaptureSourceName(), "x11");
    EXPECT_FALSE(SaveDIBFromHWNDToMemory(0, intoVector, &bytes));
    EXPECT_EQ(errno, ENOTSUP);
}

TEST_F(WaylandCapture, UnknownSourceNameIsRefused) {
    EXPECT_FALSE(kzSetCaptureSource("pipewire"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(kzCaptureSourceName(), "screencopy");
}

struct WatchClose {
    void operator()(kz_screen_watch* watch) const { kzCloseScreenWatch(watch); }
};
using Watch = std::unique_ptr<kz_screen_watch, WatchClose>;

// Dispatches the watch as its users do (when its descriptor is readable, at
// least every second) for that long or until it reports a change: the result
// of the last dispatch.
int watchFor(kz_screen_watch* watch, std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    int result = kzScreenWatchDispatch(watch);
    while (result == 0 && Clock::now() < end) {
        pollfd ready{kzScreenWatchDescriptor(watch), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        poll(&ready, 1, static_cast<int>(std::clamp<long long>(left, 0, 1000)));
        result = kzScreenWatchDispatch(watch);
    }
    return result;
}

BmpFile saveWatched(kz_screen_watch* watch) {
    std::vector<uint8_t> bytes;
    if (!kzScreenWatchSave(watch, intoVector, &bytes))
        throw std::runtime_error(std::string("no picture from the watch: ") + kzCaptureFailure());
    return BmpFile::parse(std::move(bytes));
}

// Whether the picture is the desktop as the reference tool sees it. Headless
// sway's pixman output can hand the reference, which copies at once, a
// buffer a repaint behind the one shown, while reporting no damage: a second
// look, a second later, settles that; a stale picture of ours still differs.
::testing::AssertionResult matchesTheDesktop(const BmpFile& ours) {
    if (SamePicture(ours, GrimPicture())) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return SamePicture(ours, GrimPicture());
}

// The changes reported and saved in turn until the desktop settles: the last
// picture handed out.
BmpFile settledPicture(kz_screen_watch* watch) {
    BmpFile newest = saveWatched(watch);
    for (int changes = 0; changes < 10 && watchFor(watch, std::chrono::milliseconds(700)) == 1; ++changes)
        newest = saveWatched(watch);
    return newest;
}

// The compositor copies the desktop once, then says nothing while it is
// still, and copies again once a native window moves: each picture the whole
// desktop as the reference shows it.
TEST_F(WaylandCapture, ScreenWatchReportsOnlyChangesAndHandsOutTheDesktop) {
    const Watch watch(kzOpenScreenWatch());
    ASSERT_TRUE(watch) << kzCaptureFailure();
    ASSERT_EQ(watchFor(watch.get(), std::chrono::seconds(5)), 1) << kzCaptureFailure();
    EXPECT_TRUE(SamePicture(saveWatched(watch.get()), GrimPicture()));

    EXPECT_EQ(watchFor(watch.get(), std::chrono::milliseconds(2500)), 0) << kzCaptureFailure();
    // Saved again unchanged: the same desktop (a new viewer's first frame).
    EXPECT_TRUE(SamePicture(saveWatched(watch.get()), GrimPicture()));
    EXPECT_EQ(watchFor(watch.get(), std::chrono::milliseconds(500)), 0) << kzCaptureFailure();

    ASSERT_FALSE(SwayMsg({"[app_id=glasspane-native]", "move", "position", "300", "200"}).empty());
    ASSERT_EQ(watchFor(watch.get(), std::chrono::seconds(5)), 1) << kzCaptureFailure();
    // The window may take more than one frame to settle: the change after
    // the picture handed out is reported in turn, up to the last.
    EXPECT_TRUE(matchesTheDesktop(settledPicture(watch.get())));
}

// Outputs added, moved, resized and turned while the watch runs: each change
// is reported, whether or not the compositor redraws anything, and the
// picture is the desktop as it now stands. (This sway cannot take an output
// away at run time: removal is not exercised here.)
TEST_F(WaylandCapture, ScreenWatchFollowsOutputsAddedMovedResizedAndTurned) {
    const Watch watch(kzOpenScreenWatch());
    ASSERT_TRUE(watch) << kzCaptureFailure();
    ASSERT_EQ(watchFor(watch.get(), std::chrono::seconds(5)), 1) << kzCaptureFailure();
    saveWatched(watch.get());
    const std::vector<std::vector<std::string>> changes{
        {"create_output"},
        {"output", "HEADLESS-2", "pos", "3000", "200"},
        {"output", "HEADLESS-3", "mode", "800x600"},
        {"output", "HEADLESS-1", "transform", "normal"},
    };
    for (const auto& change : changes) {
        const std::string what = change.front() + (change.size() > 1 ? " " + change[1] + " " + change[2] : "");
        ASSERT_FALSE(SwayMsg(change).empty()) << what;
        ASSERT_EQ(watchFor(watch.get(), std::chrono::seconds(5)), 1) << what << ": " << kzCaptureFailure();
        EXPECT_TRUE(matchesTheDesktop(settledPicture(watch.get()))) << what;
    }
}

// A caller kept busy for longer than the time-out finds the compositor's
// answer to the last check waiting: that is no compositor that stopped.
TEST_F(WaylandCapture, ScreenWatchOutlivesACallerBusyForLongerThanTheTimeout) {
    ASSERT_TRUE(kzSetCaptureTimeout(300));
    const Watch watch(kzOpenScreenWatch());
    kzSetCaptureTimeout(10000);
    ASSERT_TRUE(watch) << kzCaptureFailure();
    for (int turn = 0; turn < 3; ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_GE(kzScreenWatchDispatch(watch.get()), 0) << kzCaptureFailure();
    }
}

TEST_F(WaylandCapture, ScreenWatchWithoutACompositorFailsSayingSo) {
    const ScopedEnv noCompositor("WAYLAND_DISPLAY", "/nonexistent/wayland-9");
    const Watch watch(kzOpenScreenWatch());
    EXPECT_FALSE(watch);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_NE(std::string(kzCaptureFailure()).find("wayland-9"), std::string::npos) << kzCaptureFailure();
}

} // namespace
} // namespace kzlib_test
