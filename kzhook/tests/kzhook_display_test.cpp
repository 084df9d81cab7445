#include "cmlib/env/module_environment.h"
#include "cmlib/thread/text.h"
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/testing/message_box_watch.h"
#include "cmlib/ui/dialog_builder.h"
#include "kzhook/hook_resources.h"
#include "kzhook/hook_settings.h"
#include "kzhook/hot_keys.h"
#include "kzhook/kzhook.h"
#include "kzhook/tests/settings_support.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

namespace {

class KzhookDisplay : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("GLASSPANE_REGISTRY", scratch_.file("registry").c_str(), 1);
        kzhook::test::SetHookText("Folder", Shots().string());
    }
    void TearDown() override { ::unsetenv("GLASSPANE_REGISTRY"); }

    fs::path Shots() const { return scratch_.path() / "shots"; }
    std::vector<fs::path> ShotFiles() const {
        std::vector<fs::path> files;
        if (fs::exists(Shots()))
            for (const auto& entry : fs::directory_iterator(Shots())) files.push_back(entry.path());
        return files;
    }

    kzlib_test::ScratchDir scratch_;
    cmlib::ui::ApplicationModule application_;
};

TEST_F(KzhookDisplay, SavesTheScreenOrAWindowAsADatedFileInTheChosenFormat) {
    kzlib_test::XScene scene;
    xcb_window_t window = scene.window(scene.screen().root, 40, 50, 210, 130, {0x20, 0xc0, 0x40});
    scene.sync();

    struct Case {
        uint32_t window;
        uint32_t format;
        const char* prefix;
        const char* extension;
        int width, height;
    };
    const Case cases[] = {
        {0, 4, "Screen-", ".png", 1024, 768},
        {window, 4, "Window-", ".png", 210, 130},
        {window, 1, "Window-", ".bmp", 210, 130},
        {window, 3, "Window-", ".jpg", 210, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + c.extension);
        fs::remove_all(Shots());
        kzhook::test::SetHookNumber("Format", c.format);
        ASSERT_EQ(_KeyboardSnapshotEx(c.window, true, false), 1);
        auto files = ShotFiles();
        ASSERT_EQ(files.size(), 1u);
        std::string name = files[0].filename().string();
        EXPECT_EQ(name.rfind(c.prefix, 0), 0u) << name;
        EXPECT_EQ(files[0].extension().string(), c.extension);
        QImage image(QString::fromStdString(files[0].string()));
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        if (c.window && c.format != 3) {
            EXPECT_EQ(image.pixel(100, 60) & 0xffffff, 0x20c040u);
        }
    }
}

TEST_F(KzhookDisplay, PressesInQuickSuccessionNeverOverwriteEachOther) {
    for (int i = 0; i < 5; ++i) ASSERT_EQ(_KeyboardSnapshotEx(0, true, false), 1);
    EXPECT_EQ(ShotFiles().size(), 5u);
}

TEST_F(KzhookDisplay, DefaultDestinationFollowsTheSetting) {
    std::string pdf = scratch_.file("printed.pdf");
    kzhook::test::SetHookText("Print to file", pdf);
    kzhook::test::SetHookNumber("Destination", 1);
    ASSERT_EQ(_KeyboardSnapshotEx(0, false, false), 1);
    EXPECT_TRUE(ShotFiles().empty());
    std::ifstream in(pdf, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
    // An explicit file still goes to a file.
    ASSERT_EQ(_KeyboardSnapshotEx(0, true, false), 1);
    EXPECT_EQ(ShotFiles().size(), 1u);
}

TEST_F(KzhookDisplay, AWindowThatIsGoneSavesNothing) {
    kzlib_test::XScene scene;
    xcb_window_t window = scene.window(scene.screen().root, 0, 0, 20, 20, {0, 0, 0});
    scene.destroy(window);
    scene.sync();
    EXPECT_EQ(_KeyboardSnapshotEx(window, true, false), 0);
    EXPECT_TRUE(ShotFiles().empty());
}

TEST_F(KzhookDisplay, AFolderThatCannotBeUsedIsReportedInsteadOfLosingThePicture) {
    const std::string blocker = scratch_.file("a-file");
    { std::ofstream(blocker) << "x"; }
    kzhook::test::SetHookText("Folder", blocker + "/sub");
    cmlib::ui::testing::MessageBoxWatch boxes;
    EXPECT_EQ(_KeyboardSnapshotEx(0, true, false), 0);
    EXPECT_EQ(boxes.caption.toStdString(), "Glass pane");
    EXPECT_EQ(boxes.text.toStdString(), "The screenshot could not be saved in " + blocker + "/sub/.\n" +
                                      cmlib::SystemErrorText(ENOTDIR));
}

TEST_F(KzhookDisplay, HotKeyFileIsNamedAfterTheHotKeyItsAtomNames) {
    kzlib_test::XScene scene;
    auto atomOf = [&](std::string_view name) {
        auto* reply = xcb_intern_atom_reply(scene.connection(),
                                            xcb_intern_atom(scene.connection(), 0, uint16_t(name.size()), name.data()),
                                            nullptr);
        uint32_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    };
    const kzhook::HotKey& ctrl = kzhook::kHotKeys[2];
    ASSERT_EQ(_KeyboardSnapshot(atomOf(ctrl.atomName), kzhook::HotKeyWord(ctrl.modifiers)), 1);
    ASSERT_EQ(_KeyboardSnapshot(atomOf("SOMETHING_ELSE"), kzhook::HotKeyWord(kzhook::kModControl)), 1);
    std::vector<std::string> names;
    for (const fs::path& file : ShotFiles()) names.push_back(file.filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("Ctrl+PrnSc-", 0), 0u) << names[0];
    EXPECT_EQ(names[1].rfind("Snapshot-", 0), 0u) << names[1];
}

TEST_F(KzhookDisplay, SettingsWindowOpensAtItsPageAndSavesWhatIsEntered) {
    struct Case {
        int page;
        int tab;
    };
    for (const Case c : {Case{1, 1}, Case{0, 0}, Case{7, 0}}) {
        SCOPED_TRACE(c.page);
        uint32_t handle = 0xdeadbeef;
        uint32_t seenHandle = 0;
        int seenTab = -1;
        QTimer::singleShot(300, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(top);
                if (!dialog || dialog->objectName() != "kzhookSettings" || !dialog->isVisible()) continue;
                seenHandle = uint32_t(dialog->winId());
                seenTab = dialog->findChild<QTabWidget*>()->currentIndex();
                for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                    if (edit->objectName() == QString::number(kzhook::ids::kFolderEdit)) edit->setText("/tmp/elsewhere");
                for (QCheckBox* check : dialog->findChildren<QCheckBox*>()) check->setChecked(false);
                EXPECT_EQ(handle, seenHandle);  // written while it is open
                dialog->accept();
            }
        });
        ASSERT_EQ(kzSettingsEx(c.page, &handle), 1);
        EXPECT_EQ(seenTab, c.tab);
        EXPECT_NE(seenHandle, 0u);
        EXPECT_EQ(handle, 0u);
    }
    EXPECT_EQ(platform::registry::ReadText(Hive::CurrentUser, kzhook::kSettingsKey, "Folder"), "/tmp/elsewhere");
    EXPECT_EQ(platform::registry::ReadDword(Hive::CurrentUser, kzhook::kIntegrationKey, kzhook::kShowIconValue), 0u);
}

TEST_F(KzhookDisplay, SettingsWindowSpeaksTheChosenLanguage) {
    platform::registry::Key product = *platform::registry::Key::Create(Hive::CurrentUser,
                                                                        std::string(cmlib::kProductKey));
    ASSERT_TRUE(product.Set(platform::registry::Value::Text("deflang", "de")));
    QString title, firstPage;
    QTimer::singleShot(300, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (!dialog || dialog->objectName() != "kzhookSettings" || !dialog->isVisible()) continue;
            title = dialog->windowTitle();
            firstPage = dialog->findChild<QTabWidget*>()->tabText(0);
            dialog->reject();
        }
    });
    uint32_t handle = 0;
    ASSERT_EQ(kzSettingsEx(0, &handle), 1);
    EXPECT_EQ(title.toStdString(), "Glass pane Einstellungen");
    EXPECT_EQ(firstPage.toStdString(), "Aufnahme");
}

} // namespace
