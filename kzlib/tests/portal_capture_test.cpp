// The desktop portal as the screen source, on a private session bus in a
// headless sway session.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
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

void* intoVector(void* context, size_t bytes) {
    auto& into = *static_cast<std::vector<uint8_t>*>(context);
    into.resize(bytes);
    return into.data();
}

class PortalCapture : public platform::testing::SwaySessionTest {
protected:
    void SetUp() override {
        SwaySessionTest::SetUp();
        ASSERT_TRUE(kzSetCaptureSource("portal"));
    }
    void TearDown() override { kzSetCaptureSource("auto"); }
};

// The picture is the screen as the reference sees it, and the file the
// portal wrote it to is gone.
TEST_F(PortalCapture, WholeDesktopMatchesTheReferenceAndLeavesNoFile) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(SaveScreenToMemory(nullptr, intoVector, &bytes)) << kzCaptureFailure();
    const BmpFile ours = BmpFile::parse(std::move(bytes));
    EXPECT_TRUE(SamePicture(ours, GrimPicture()));
    // The wlroots backend always writes here.
    EXPECT_FALSE(std::filesystem::exists("/tmp/out.png"));
}

TEST_F(PortalCapture, OneOutputIsNotOffered) {
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(SaveScreenToMemory("HEADLESS-1", intoVector, &bytes));
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_NE(std::string(kzCaptureFailure()).find("portal"), std::string::npos);
}

// Without a portal on the bus the failure says so instead of waiting.
TEST_F(PortalCapture, NoSessionBusFailsWithReason) {
    const platform::testing::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(SaveScreenToMemory(nullptr, intoVector, &bytes));
    EXPECT_NE(std::string(kzCaptureFailure()).find("session bus"), std::string::npos) << kzCaptureFailure();
}

} // namespace
} // namespace kzlib_test
