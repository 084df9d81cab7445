#include "platform/testing/sway_session.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace {

using platform::testing::GrimPicture;
using platform::testing::SwayMsg;
using platform::testing::SwayOutputNames;
using platform::testing::SwaySessionTest;

class SwaySession : public SwaySessionTest {};

// The outputs are laid out as asked: a turned 1280x720 one and a 1600x900 one
// at scale 2, each captured at its own pixel size.
TEST_F(SwaySession, OutputsAreTurnedAndScaledAsAsked) {
    ASSERT_EQ(SwayOutputNames(), (std::vector<std::string>{"HEADLESS-1", "HEADLESS-2"}));
    const auto turned = GrimPicture("HEADLESS-1");
    EXPECT_EQ(turned.width, 720);
    EXPECT_EQ(turned.height, 1280);
    const auto scaled = GrimPicture("HEADLESS-2");
    EXPECT_EQ(scaled.width, 1600);
    EXPECT_EQ(scaled.height, 900);
    // The whole desktop at the largest scale: (720 + 800) x 1280 logical.
    const auto desktop = GrimPicture();
    EXPECT_EQ(desktop.width, 3040);
    EXPECT_EQ(desktop.height, 2560);
}

// A program running as root reaches both the compositor and its XWayland,
// and both windows are on screen where with-sway says.
TEST_F(SwaySession, RootReachesBothServersAndTheWindowsShow) {
    const std::string tree = SwayMsg({"-t", "get_tree"});
    EXPECT_NE(tree.find("\"app_id\": \"glasspane-native\""), std::string::npos);
    EXPECT_NE(tree.find("\"class\": \"XLogo\""), std::string::npos);

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    EXPECT_EQ(xcb_connection_has_error(x), 0) << "XWayland at " << std::getenv("DISPLAY");
    xcb_disconnect(x);

    // The background shows beside the native window on the turned output.
    const auto turned = GrimPicture("HEADLESS-1");
    ASSERT_GT(turned.width, 600);
    const uint8_t* background = turned.Pixel(600, 1000);
    EXPECT_EQ(background[0], 0x3a);
    EXPECT_EQ(background[1], 0x6e);
    EXPECT_EQ(background[2], 0xa5);
}

} // namespace
