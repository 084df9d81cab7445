/*
 * Tests the tray notice channel between SendTrayNotice and TrayNoticeReceiver. A notice's title,
 * text and optional picture must arrive unchanged, and sending must fail when no receiver listens.
 * Only one receiver may listen per display. The receiver's limits on picture size, silent peers
 * and pending peers must hold. Each test gets a unique DISPLAY so that its socket is separate, and
 * Pump runs the Qt event loop until the handler has recorded what the test expects.
 */
#include "kzint/app/tray_notices.h"
#include "kzint/tests/event_pump.h"
#include "kzint/tests/notice_peer.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <functional>

using namespace std::chrono_literals;
using kzint::TrayNotice;

namespace {

// One QCoreApplication serves the whole test binary and is built on first use; argc and argv are
// static because Qt needs them valid for the application's lifetime.
QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "tray_notices_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

using kzint_test::Pump;

class TrayNotices : public testing::Test {
protected:
    // Each test has a display name of its own, so that its socket is its own.
    void SetUp() override {
        Application();
        ::setenv("DISPLAY", ("gp-notices-" + platform::NewUuidText() + ":1").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("DISPLAY"); }

    std::vector<TrayNotice> heard_;
    // The handler copies each notice into heard_, which the tests inspect after pumping events.
    kzint::TrayNoticeReceiver::Handler Hear() {
        return [this](const TrayNotice& notice) { heard_.push_back(notice); };
    }
};

TEST_F(TrayNotices, TextAndClipboardPictureArriveWhole) {
    kzint::TrayNoticeReceiver receiver(Hear(), {});
    ASSERT_TRUE(receiver.Listening());
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(0xff123456);
    // A distinct last pixel shows that the picture arrives whole, not just its first rows.
    picture.setPixel(299, 199, 0xffabcdef);
    ASSERT_TRUE(kzint::SendTrayNotice({"Screenshot copied", "The picture is on the clipboard.", picture}));
    ASSERT_TRUE(Pump([&] { return heard_.size() == 1; }, 5s));
    // A default, null picture makes a text-only notice, which must still be null on arrival.
    ASSERT_TRUE(kzint::SendTrayNotice({"Screenshot saved", "/home/u/shots/Window-1.png", {}}));
    ASSERT_TRUE(Pump([&] { return heard_.size() == 2; }, 5s));

    EXPECT_EQ(heard_[0].title, "Screenshot copied");
    EXPECT_EQ(heard_[0].text, "The picture is on the clipboard.");
    ASSERT_EQ(heard_[0].picture.size(), QSize(300, 200));
    EXPECT_EQ(heard_[0].picture.pixel(0, 0), 0xff123456u);
    EXPECT_EQ(heard_[0].picture.pixel(299, 199), 0xffabcdefu);
    EXPECT_EQ(heard_[1].text, "/home/u/shots/Window-1.png");
    EXPECT_TRUE(heard_[1].picture.isNull());
}

TEST_F(TrayNotices, WithoutATrayInstanceNothingIsTaken) {
    // Sending before any receiver exists returns false.
    EXPECT_FALSE(kzint::SendTrayNotice({"Screenshot saved", "/x.png", {}}));
    kzint::TrayNoticeReceiver first(Hear(), {});
    // The second receiver cannot listen while the first holds this display's socket.
    kzint::TrayNoticeReceiver second(Hear(), {});
    EXPECT_TRUE(first.Listening());
    EXPECT_FALSE(second.Listening()) << "one receiver per display and session";
}

// A picture beyond the bound is refused; peers that say nothing are closed
// at their deadline, and beyond the bound the longest waiting at once, so
// they hold nobody up.
TEST_F(TrayNotices, BoundsHoldWhateverPeersDo) {
    kzint::TrayNoticeLimits limits;
    // At 4 bytes a pixel this is 40000 bytes: 100x100 fits exactly, while 101x100 needs 40400
    // bytes and is refused.
    limits.maxPictureBytes = 100 * 100 * 4;
    limits.peerTimeoutMs = 200;
    limits.maxPendingPeers = 2;
    kzint::TrayNoticeReceiver receiver(Hear(), limits);
    ASSERT_TRUE(receiver.Listening());

    // The send itself succeeds; only the handler count shows the refusal.
    ASSERT_TRUE(kzint::SendTrayNotice({"too big", "", QImage(101, 100, QImage::Format_RGB32)}));
    ASSERT_TRUE(kzint::SendTrayNotice({"fits", "", QImage(100, 100, QImage::Format_RGB32)}));
    ASSERT_TRUE(Pump([&] { return heard_.size() == 1; }, 5s));
    EXPECT_EQ(heard_[0].title, "fits");

    std::vector<platform::UniqueFd> silent;
    // Three silent peers against a bound of two pending: the first, longest waiting, is closed at
    // once to make room.
    for (int i = 0; i < 3; ++i) silent.push_back(kzint_test::ConnectToTrayNotices());
    auto closedByReceiver = [](const platform::UniqueFd& fd) {
        char byte;
        // recv returns 0 once the receiver has closed its end; while the connection is open and
        // empty it returns -1 without blocking.
        return ::recv(fd.get(), &byte, 1, MSG_DONTWAIT) == 0;
    };
    EXPECT_TRUE(Pump([&] { return closedByReceiver(silent[0]); }, 5s)) << "beyond the bound: closed at once";
    EXPECT_FALSE(closedByReceiver(silent[2])) << "the newcomer has its place";
    EXPECT_TRUE(Pump([&] { return closedByReceiver(silent[1]) && closedByReceiver(silent[2]); }, 5s))
        << "silent peers are closed at their deadline";
    // Once every silent peer is gone, a real sender still gets through.
    ASSERT_TRUE(kzint::SendTrayNotice({"after", "", {}}));
    EXPECT_TRUE(Pump([&] { return heard_.size() == 2 && heard_[1].title == "after"; }, 5s));
    EXPECT_EQ(heard_.size(), 2u);
}

} // namespace
