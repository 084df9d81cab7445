#include "cmlib/thread/text.h"
#include "cmlib/ui/testing/message_box_watch.h"
#include "kzint/app/module.h"
#include "kzint/app/roles.h"
#include "kzint/tests/print_grab.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cerrno>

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

} // namespace
