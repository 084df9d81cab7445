// Captures in a headless sway session with a turned output and one at scale 2,
// compared pixel for pixel with the reference tool's pictures of the same screen.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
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

} // namespace
} // namespace kzlib_test
