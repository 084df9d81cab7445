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
    BmpFile moved = saveWatched(watch.get());
    for (int changes = 0; changes < 10 && watchFor(watch.get(), std::chrono::milliseconds(700)) == 1; ++changes)
        moved = saveWatched(watch.get());
    EXPECT_TRUE(SamePicture(moved, GrimPicture()));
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
