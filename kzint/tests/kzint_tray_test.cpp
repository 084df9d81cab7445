#include "cmlib/env/module_environment.h"
#include "cmlib/service/exclusive_name.h"
#include "cmlib/ui/testing/message_box_watch.h"
#include "kzint/app/module.h"
#include "kzint/app/roles.h"
#include "kzint/tests/print_grab.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/other_users_socket.h"

#include <gtest/gtest.h>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>

namespace {

// The tray role in this process, so that its error box can be read.
class TrayRole : public testing::Test {
protected:
    void SetUp() override { ::setenv("GLASSPANE_REGISTRY", scratch_.file("registry").c_str(), 1); }
    void TearDown() override { ::unsetenv("GLASSPANE_REGISTRY"); }

    kzlib_test::ScratchDir scratch_;
};

struct HeldKeysCase {
    const char* language;
    const char* said;
};

class HeldHotKeys : public TrayRole, public testing::WithParamInterface<HeldKeysCase> {};

// Another client holds some of the Print keys: the tray instance says once,
// in the language module's words, which ones, and runs on with the others.
// (One case per process: a tray instance's marker lasts as long as its process.)
TEST_P(HeldHotKeys, AreNamedOnceAndTheTrayRunsOn) {
    auto product = platform::registry::Key::Create(platform::registry::Hive::CurrentUser, cmlib::kProductKey);
    ASSERT_TRUE(product && product->Set(platform::registry::Value::Text("deflang", GetParam().language)));
    kzlib_test::XScene holder;
    ASSERT_TRUE(kzint_test::GrabPrintKey(holder, 0));
    ASSERT_TRUE(kzint_test::GrabPrintKey(holder, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    kzint::CKZIntModule module;
    ASSERT_TRUE(module.InitUserInterface());

    QStringList shown;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) shown << box->text();
        // Seen: the loop runs on, so the tray instance did not end.
        if (!shown.isEmpty()) QCoreApplication::exit(7);
    });
    look.start(100);
    EXPECT_EQ(kzint::RunTray(module), 7);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8(GetParam().said))) << shown[0].toStdString();
    // Where the keys can't be had, the compositor or manager can bind them to the capture actions.
    EXPECT_TRUE(shown[0].contains("\"kzint /capture screen\"")) << shown[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, HeldHotKeys,
    testing::Values(HeldKeysCase{"", "Another program already uses these keys: Print, Ctrl+Alt+Print."},
                    HeldKeysCase{"de",
                                 "Ein anderes Programm verwendet bereits diese Tasten: Druck, "
                                 "Strg+Alt+Druck."}),
    [](const testing::TestParamInfo<HeldKeysCase>& info) {
        return std::string(*info.param.language ? info.param.language : "default");
    });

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
