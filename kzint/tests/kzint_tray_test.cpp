#include "cmlib/service/exclusive_name.h"
#include "cmlib/thread/text.h"
#include "cmlib/ui/testing/message_box_watch.h"
#include "kzint/app/module.h"
#include "kzint/app/roles.h"
#include "kzint/tests/print_grab.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/testing/other_users_socket.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cerrno>
#include <unistd.h>

namespace {

// The tray role in this process, so that its error box can be read.
class TrayRole : public testing::Test {
protected:
    void SetUp() override { ::setenv("GLASSPANE_REGISTRY", scratch_.file("registry").c_str(), 1); }
    void TearDown() override { ::unsetenv("GLASSPANE_REGISTRY"); }

    kzlib_test::ScratchDir scratch_;
};

// Another client holds Print: the box shows the system's text for the failure
// and the role ends with 0.
TEST_F(TrayRole, HotKeyFailureShowsTheSystemErrorText) {
    kzlib_test::XScene holder;
    ASSERT_TRUE(kzint_test::GrabPrintKey(holder, 0));
    kzint::CKZIntModule module;
    ASSERT_TRUE(module.InitUserInterface());

    cmlib::ui::testing::MessageBoxWatch boxes;
    EXPECT_EQ(kzint::RunTray(module), 0);
    EXPECT_EQ(boxes.caption.toStdString(), "Error");
    EXPECT_EQ(boxes.text.toStdString(), cmlib::SystemErrorText(EBUSY));
}

// Another user's process holds this user's tray instance name: the box names
// it and the role ends with 1 instead of taking it for a running tray.
TEST_F(TrayRole, AnInstanceNameHeldByAnotherUserIsReported) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a holder as another user needs root";
    platform::testing::OtherUsersSocket squatter(platform::NamedEvent::SocketName(
        cmlib::ExclusiveObjectName(kzint::kInstanceBase, cmlib::EXCL_DESKTOP | cmlib::EXCL_SESSION)));
    ASSERT_TRUE(squatter.Started());
    kzint::CKZIntModule module;
    ASSERT_TRUE(module.InitUserInterface());
    cmlib::ui::testing::MessageBoxWatch boxes;
    EXPECT_EQ(kzint::RunTray(module), 1);
    EXPECT_EQ(boxes.caption.toStdString(), "Error");
    const std::string said = "kzint: process " + std::to_string(squatter.Pid()) + " of another user (uid " +
                             std::to_string(squatter.Uid()) + ", nobody) holds this user's instance name on display " +
                             *platform::DisplayName();
    EXPECT_NE(boxes.text.toStdString().find(said), std::string::npos) << boxes.text.toStdString();
}

} // namespace
