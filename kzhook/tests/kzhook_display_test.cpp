/*
 * Display tests for kzhook against a live X server, with the registry redirected to a scratch file
 * through GLASSPANE_REGISTRY. Settings written by the tests and by the settings window therefore
 * land in a throwaway store. Snapshots are taken through the exported C entry points and checked
 * in several ways: as files in the scratch "shots" folder, as registry values, as message box
 * texts or as announced outcomes. kzSettingsEx blocks in the window's modal loop. Tests that drive
 * the window therefore schedule a QTimer single shot first; it finds the window by its object name
 * "kzhookSettings", edits controls and closes it.
 */
#include "cmlib/env/module_environment.h"
#include "cmlib/service/exclusive_name.h"
#include "cmlib/thread/text.h"
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/dialog_builder.h"
#include "cmlib/ui/testing/message_box_watch.h"
#include "kzhook/hook_resources.h"
#include "kzhook/hook_settings.h"
#include "kzhook/hot_keys.h"
#include "kzhook/kzhook.h"
#include "kzhook/service_settings.h"
#include "kzhook/tests/settings_support.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"
#include "kzsvc/tests/process_support.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cerrno>
#include <cstdio>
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
        // Screenshots are saved in a per-test folder that ShotFiles lists.
        kzhook::test::SetHookText("Folder", Shots().string());
    }
    void TearDown() override { ::unsetenv("GLASSPANE_REGISTRY"); }

    fs::path Shots() const { return scratch_.path() / "shots"; }
    std::vector<fs::path> ShotFiles() const {
        std::vector<fs::path> files;
        // A missing folder yields an empty list rather than an error.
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
    // The screen case expects a 1024×768 root; the window cases expect the 210×130 window created
    // above.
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
        // With the second argument true, a file is written whatever the destination setting says,
        // as DefaultDestinationFollowsTheSetting also checks.
        ASSERT_EQ(_KeyboardSnapshotEx(c.window, true, false), 1);
        auto files = ShotFiles();
        ASSERT_EQ(files.size(), 1u);
        std::string name = files[0].filename().string();
        EXPECT_EQ(name.rfind(c.prefix, 0), 0u) << name;
        EXPECT_EQ(files[0].extension().string(), c.extension);
        QImage image(QString::fromStdString(files[0].string()));
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        // Format 3, saved as .jpg, is lossy, so its exact pixel colour is not checked.
        if (c.window && c.format != 3) {
            // (100, 60) lies inside the window's fill colour 0x20c040; the mask drops alpha.
            EXPECT_EQ(image.pixel(100, 60) & 0xffffff, 0x20c040u);
        }
    }
}

TEST_F(KzhookDisplay, PressesInQuickSuccessionNeverOverwriteEachOther) {
    // Five captures in a row must leave five distinct files.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(_KeyboardSnapshotEx(0, true, false), 1);
    EXPECT_EQ(ShotFiles().size(), 5u);
}

TEST_F(KzhookDisplay, DefaultDestinationFollowsTheSetting) {
    std::string pdf = scratch_.file("printed.pdf");
    kzhook::test::SetHookText("Print to file", pdf);
    // With no explicit route, destination 1 sends the picture to the print file; no shot file
    // appears and the file starts with a PDF header.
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

TEST_F(KzhookDisplay, AWindowThatIsGoneSavesNothingAndSaysSo) {
    kzlib_test::XScene scene;
    xcb_window_t window = scene.window(scene.screen().root, 0, 0, 20, 20, {0, 0, 0});
    // Destroyed before the capture, so the window id no longer exists when the snapshot is taken.
    scene.destroy(window);
    scene.sync();
    cmlib::ui::testing::MessageBoxWatch boxes;
    EXPECT_EQ(_KeyboardSnapshotEx(window, true, false), 0);
    EXPECT_TRUE(ShotFiles().empty());
    char id[16];
    // The expected message shows the id as "0x" plus eight hex digits.
    std::snprintf(id, sizeof id, "0x%08X", window);
    EXPECT_EQ(boxes.text.toStdString(), std::string("The window ") + id +
                                            " has been closed since it was picked, so nothing was saved.\nPick a "
                                            "window again.");
}

// A print file goes into its folder, made when missing, under a new name
// each time; a folder that can't be made is named, not taken for a missing
// printer.
TEST_F(KzhookDisplay, PrintFilesGoIntoTheirFolderAndNeverOverwriteOneAnother) {
    // Two folder levels are missing, so the first print must create them.
    const fs::path pdf = scratch_.path() / "missing" / "sub" / "print.pdf";
    kzhook::test::SetHookText("Print to file", pdf.string());
    ASSERT_EQ(_KeyboardSnapshotEx(0, false, true), 1);
    ASSERT_EQ(_KeyboardSnapshotEx(0, false, true), 1);
    // The second print goes to print-2.pdf, and no third file appears.
    for (const fs::path& file : {pdf, pdf.parent_path() / "print-2.pdf"}) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        std::string head(4, '\0');
        in.read(head.data(), 4);
        EXPECT_EQ(head, "%PDF");
    }
    EXPECT_FALSE(fs::exists(pdf.parent_path() / "print-3.pdf"));

    // A regular file used as a folder makes creating anything below it fail with ENOTDIR.
    const std::string blocker = scratch_.file("a-file");
    { std::ofstream(blocker) << "x"; }
    kzhook::test::SetHookText("Print to file", blocker + "/print.pdf");
    cmlib::ui::testing::MessageBoxWatch boxes;
    EXPECT_EQ(_KeyboardSnapshotEx(0, false, true), 0);
    EXPECT_EQ(boxes.text.toStdString(), "The screenshot could not be printed into the file " + blocker +
                                            "/print.pdf.\n" + cmlib::SystemErrorText(ENOTDIR));
}

struct HeardOutcome {
    int destination = 0;
    std::string title, text;
    QImage picture;
};

void Hear(void* context, const kzhook_outcome* outcome) {
    auto* heard = static_cast<HeardOutcome*>(context);
    heard->destination = outcome->destination;
    heard->title = outcome->title;
    heard->text = outcome->text;
    if (outcome->pixels)
        heard->picture = QImage(static_cast<const uchar*>(outcome->pixels), outcome->width, outcome->height,
                                outcome->bytesPerLine, QImage::Format_RGB32)
                             .copy();
}

// The host hears where each capture went; a clipboard picture is the host's
// to serve, or without a host this process puts it on the clipboard.
TEST_F(KzhookDisplay, EachCaptureThatArrivedIsAnnouncedWithWhereItWent) {
    kzlib_test::XScene scene;
    xcb_window_t window = scene.window(scene.screen().root, 40, 50, 210, 130, {0x20, 0xc0, 0x40});
    scene.sync();
    const fs::path pdf = scratch_.path() / "print.pdf";
    kzhook::test::SetHookText("Print to file", pdf.string());
    HeardOutcome heard;
    // From here on every delivered capture calls Hear with the outcome.
    kzSetOutcomeListener(Hear, &heard);

    ASSERT_EQ(kzSnapshotTo(window, KZHOOK_TO_FILE), 1);
    ASSERT_EQ(ShotFiles().size(), 1u);
    EXPECT_EQ(heard.destination, KZHOOK_TO_FILE);
    EXPECT_EQ(heard.title, "Screenshot saved");
    EXPECT_EQ(heard.text, ShotFiles()[0].string());

    ASSERT_EQ(kzSnapshotTo(window, KZHOOK_TO_PRINTER), 1);
    EXPECT_EQ(heard.destination, KZHOOK_TO_PRINTER);
    // With a print file set, the printer route reports the file it printed into.
    EXPECT_EQ(heard.text, "Printed into " + pdf.string());

    ASSERT_EQ(kzSnapshotTo(window, KZHOOK_TO_CLIPBOARD), 1);
    EXPECT_EQ(heard.destination, KZHOOK_TO_CLIPBOARD);
    EXPECT_EQ(heard.title, "Screenshot copied");
    EXPECT_EQ(heard.text, "The picture (210 \xC3\x97 130 pixels) is on the clipboard.");
    ASSERT_EQ(heard.picture.size(), QSize(210, 130));
    EXPECT_EQ(heard.picture.pixel(100, 60) & 0xffffff, 0x20c040u);
    EXPECT_EQ(ShotFiles().size(), 1u) << "the clipboard writes no file";

    // Without a listener Announce finds no host, so the process puts the picture on the clipboard
    // itself.
    kzSetOutcomeListener(nullptr, nullptr);
    kzhook::test::SetHookNumber("Destination", 2); // the default destination: the clipboard
    ASSERT_EQ(_KeyboardSnapshotEx(window, false, false), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(210, 130));
}

// A hot key pressed again while a failure box waits adds no box on top.
TEST_F(KzhookDisplay, FailuresShowOneBoxAtATime) {
    const std::string blocker = scratch_.file("a-file");
    { std::ofstream(blocker) << "x"; }
    // The folder lies under a regular file, so every save fails and shows a failure box.
    kzhook::test::SetHookText("Folder", blocker + "/sub");
    int boxes = 0;
    bool pressedAgain = false;
    QPointer<QMessageBox> seen;
    QTimer watch;
    // Polls every 50 ms for the modal box. On first sight it presses twice more, expecting
    // failures and no second box; on a later tick it closes the box so the outer call returns.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (box != seen) {
            ++boxes;
            seen = box;
        }
        if (!pressedAgain) {
            pressedAgain = true;
            EXPECT_EQ(_KeyboardSnapshotEx(0, true, false), 0);
            EXPECT_EQ(_KeyboardSnapshotEx(0, true, false), 0);
            return;
        }
        box->accept();
    });
    watch.start(50);
    EXPECT_EQ(_KeyboardSnapshotEx(0, true, false), 0);
    EXPECT_TRUE(pressedAgain);
    // The two extra presses while the box waited must not have added a box.
    EXPECT_EQ(boxes, 1);
}

TEST_F(KzhookDisplay, AFolderThatCannotBeUsedIsReportedInsteadOfLosingThePicture) {
    const std::string blocker = scratch_.file("a-file");
    { std::ofstream(blocker) << "x"; }
    kzhook::test::SetHookText("Folder", blocker + "/sub");
    cmlib::ui::testing::MessageBoxWatch boxes;
    EXPECT_EQ(_KeyboardSnapshotEx(0, true, false), 0);
    EXPECT_EQ(boxes.caption.toStdString(), "Glass pane");
    EXPECT_EQ(boxes.text.toStdString(),
              "The screenshot could not be saved in " + blocker + "/sub/.\n" + cmlib::SystemErrorText(ENOTDIR));
}

TEST_F(KzhookDisplay, HotKeyFileIsNamedAfterTheHotKeyItsAtomNames) {
    kzlib_test::XScene scene;
    auto atomOf = [&](std::string_view name) {
        // xcb returns a malloc'd reply, freed below; a failed intern gives atom 0.
        auto* reply = xcb_intern_atom_reply(
            scene.connection(), xcb_intern_atom(scene.connection(), 0, uint16_t(name.size()), name.data()), nullptr);
        uint32_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    };
    const kzhook::HotKey& ctrl = kzhook::kHotKeys[2];
    ASSERT_EQ(_KeyboardSnapshot(atomOf(ctrl.atomName), kzhook::HotKeyWord(ctrl.modifiers)), 1);
    // An atom that names no hot key still saves, labelled "Snapshot".
    ASSERT_EQ(_KeyboardSnapshot(atomOf("SOMETHING_ELSE"), kzhook::HotKeyWord(kzhook::kModControl)), 1);
    std::vector<std::string> names;
    for (const fs::path& file : ShotFiles()) names.push_back(file.filename().string());
    // Sorted so the "Ctrl+PrnSc-" file comes before the "Snapshot-" file.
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
    // Page 7 is out of range and must open the first tab.
    for (const Case c : {Case{1, 1}, Case{0, 0}, Case{2, 2}, Case{3, 3}, Case{7, 0}}) {
        SCOPED_TRACE(c.page);
        // Preset to a non-zero value, so the check inside the timer shows it was overwritten with
        // the real window id while the window is open.
        uint32_t handle = 0xdeadbeef;
        uint32_t seenHandle = 0;
        int seenTab = -1;
        // Fires 300 ms later, inside the modal loop that kzSettingsEx runs.
        QTimer::singleShot(300, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(top);
                if (!dialog || dialog->objectName() != "kzhookSettings" || !dialog->isVisible()) continue;
                seenHandle = uint32_t(dialog->winId());
                seenTab = dialog->findChild<QTabWidget*>()->currentIndex();
                for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                    if (edit->objectName() == QString::number(kzhook::ids::kFolderEdit))
                        edit->setText("/tmp/elsewhere");
                for (QCheckBox* check : dialog->findChildren<QCheckBox*>()) check->setChecked(false);
                EXPECT_EQ(handle, seenHandle); // written while it is open
                dialog->accept();
            }
        });
        ASSERT_EQ(kzSettingsEx(c.page, &handle), 1);
        EXPECT_EQ(seenTab, c.tab);
        EXPECT_NE(seenHandle, 0u);
        EXPECT_EQ(handle, 0u);
    }
    // Only after the loop: the last accepted window saved the folder and the cleared show-icon
    // check.
    EXPECT_EQ(platform::registry::ReadText(Hive::CurrentUser, kzhook::kSettingsKey, "Folder"), "/tmp/elsewhere");
    EXPECT_EQ(platform::registry::ReadDword(Hive::CurrentUser, kzhook::kIntegrationKey, kzhook::kShowIconValue), 0u);
}

QDialog* OpenSettingsWindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(top);
            dialog && dialog->objectName() == "kzhookSettings" && dialog->isVisible())
            return dialog;
    return nullptr;
}

// The pages of both services write the services' keys, and a running
// automatic service takes a new interval, folder and format at once; the
// folder can be browsed for; a printer list without printers offers none.
TEST_F(KzhookDisplay, ServicePagesRetuneARunningAutomaticService) {
    // An hour-long interval is stored first, so a quick picture proves the service picked up the
    // new one.
    auto autoKey = Key::Create(Hive::LocalMachine, kzhook::kAutoServiceKey);
    ASSERT_TRUE(autoKey && autoKey->Set(Value::Number("Timeout", 3600)));
    const fs::path autoFolder = scratch_.path() / "automatic";
    const fs::path browsed = scratch_.path() / "browsed";
    fs::create_directories(browsed);
    const std::string kzsvc = (fs::path(platform::ProgramPath()).parent_path() / "kzsvc").string();
    kzsvc::test::ChildProcess service(kzsvc, {"/d", "/sname", "kzautsvc"});
    // Waits until the service's named event exists, so the service is running before the window
    // changes its settings.
    ASSERT_TRUE(kzsvc::test::WaitUntil(
        [] {
            return platform::NamedEventExists(cmlib::ExclusiveObjectName("7C19E4D2A83B4f1e8D5207BA61C9E3A4",
                                                                         cmlib::EXCL_DESKTOP | cmlib::EXCL_SESSION));
        },
        std::chrono::seconds(10)));

    QString printerEntry;
    bool printersEnabled = true;
    // The outer timer clicks Browse, whose folder chooser blocks in click(), so an inner timer is
    // scheduled first to answer the chooser.
    QTimer::singleShot(300, [&] {
        QDialog* dialog = OpenSettingsWindow();
        ASSERT_NE(dialog, nullptr);
        // Controls live on the pages, one level down.
        auto control = [&](uint32_t id) -> QWidget* {
            for (QWidget* page : dialog->findChildren<QWidget*>())
                if (QWidget* found = cmlib::ui::FindControl(page, id)) return found;
            return nullptr;
        };
        auto* printers = qobject_cast<QComboBox*>(control(kzhook::ids::kPrinterList));
        printerEntry = printers->itemText(0);
        printersEnabled = printers->isEnabled();
        QTimer::singleShot(300, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr) << "Browse opened no folder chooser";
            // Chosen as a person would: the folder typed into the chooser's name field.
            if (auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                name->setText(QString::fromStdString(browsed.string()));
                QMetaObject::invokeMethod(chooser, "accept");
            } else {
                ADD_FAILURE() << "no name field";
                chooser->reject();
            }
        });
        qobject_cast<QPushButton*>(control(kzhook::ids::kFolderBrowse))->click();
        qobject_cast<QLineEdit*>(control(kzhook::ids::kAutoIntervalEdit))->setText("1");
        qobject_cast<QLineEdit*>(control(kzhook::ids::kAutoFolderEdit))
            ->setText(QString::fromStdString(autoFolder.string()));
        auto* formats = qobject_cast<QComboBox*>(control(kzhook::ids::kAutoFormatList));
        // Format 1 must save as type 1 with extension "bmp".
        formats->setCurrentIndex(formats->findData(1));
        qobject_cast<QLineEdit*>(control(kzhook::ids::kRemotePortEdit))->setText("7013");
        qobject_cast<QCheckBox*>(control(kzhook::ids::kRemoteSecureCheck))->setChecked(true);
        dialog->accept();
    });
    uint32_t handle = 0;
    ASSERT_EQ(kzSettingsEx(2, &handle), 1);

    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        EXPECT_EQ(printerEntry.toStdString(), "(no printer installed)");
        EXPECT_FALSE(printersEnabled);
    } else {
        EXPECT_EQ(printerEntry.toStdString(), "(default printer)");
    }
    EXPECT_EQ(platform::registry::ReadText(Hive::CurrentUser, kzhook::kSettingsKey, "Folder"), browsed.string());
    using platform::registry::ReadDword;
    using platform::registry::ReadText;
    // The interval typed as "1" is stored as Timeout 1.
    EXPECT_EQ(ReadDword(Hive::LocalMachine, kzhook::kAutoServiceKey, "Timeout"), 1u);
    EXPECT_EQ(ReadText(Hive::LocalMachine, kzhook::kAutoServiceKey, "Folder"), autoFolder.string());
    EXPECT_EQ(ReadDword(Hive::LocalMachine, kzhook::kAutoServiceKey, "Real format type"), 1u);
    EXPECT_EQ(ReadText(Hive::LocalMachine, kzhook::kAutoServiceKey, "Real format ext"), "bmp");
    // The file template was not touched, so its value must not appear.
    EXPECT_FALSE(ReadText(Hive::LocalMachine, kzhook::kAutoServiceKey, "File")) << "what did not change is not written";
    EXPECT_EQ(ReadDword(Hive::LocalMachine, kzhook::kRemoteServiceKey, "http port"), 7013u);
    EXPECT_EQ(ReadDword(Hive::LocalMachine, kzhook::kRemoteServiceKey, "SecureConnect"), 1u);

    // An hour was the interval before: a picture within seconds is the new one.
    EXPECT_TRUE(kzsvc::test::WaitUntil(
        [&] {
            if (!fs::exists(autoFolder)) return false;
            for (const auto& entry : fs::directory_iterator(autoFolder))
                if (entry.path().extension() == ".bmp") return true;
            return false;
        },
        std::chrono::seconds(20)));
}

// Keys pressed in a page's field act on the window, as in any dialog:
// Escape cancels it, Return accepts it.
TEST_F(KzhookDisplay, EscapeAndReturnInAPageActOnTheWindow) {
    struct Case {
        Qt::Key key;
        std::optional<uint32_t> saved;
    };
    // Escape must write no Timeout at all; Return must save the typed 9.
    for (const Case c : {Case{Qt::Key_Escape, std::nullopt}, Case{Qt::Key_Return, 9u}}) {
        SCOPED_TRACE(c.key);
        QTimer::singleShot(300, [&] {
            QDialog* dialog = OpenSettingsWindow();
            ASSERT_NE(dialog, nullptr);
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                if (edit->objectName() == QString::number(kzhook::ids::kAutoIntervalEdit)) {
                    edit->setText("9");
                    edit->setFocus();
                    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
                    // Sent straight to the edit; the page's key filter turns it into reject or
                    // accept on the window.
                    QApplication::sendEvent(edit, &press);
                }
            // Not closed by the key: close it, so that the test goes on and fails.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the key left the window open";
                dialog->reject();
            }
        });
        uint32_t handle = 0;
        ASSERT_EQ(kzSettingsEx(2, &handle), 1);
        EXPECT_EQ(platform::registry::ReadDword(Hive::LocalMachine, kzhook::kAutoServiceKey, "Timeout"), c.saved);
    }
}

// A number that can't be saved is refused on OK with a message naming the
// range, on the page of its field; the window stays open, and what is typed
// right then is saved.
TEST_F(KzhookDisplay, NumbersOutOfRangeAreRefusedAndTheWindowStaysOpen) {
    struct Case {
        uint32_t field;
        const char* typed;
        int page;
        const char* said;
    };
    // Each range is tested just above and at zero; ports must be 1–65535 and intervals 1–604800
    // seconds.
    const Case cases[] = {
        {kzhook::ids::kRemotePortEdit, "70000", 3, "The port must be a whole number from 1 to 65535."},
        {kzhook::ids::kRemotePortEdit, "0", 3, "The port must be a whole number from 1 to 65535."},
        {kzhook::ids::kAutoIntervalEdit, "700000", 2,
         "The interval must be a whole number of seconds from 1 to 604800."},
        {kzhook::ids::kAutoIntervalEdit, "0", 2, "The interval must be a whole number of seconds from 1 to 604800."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        bool stayedOpen = false;
        int pageShown = -1;
        QString said;
        QTimer::singleShot(300, [&] {
            QDialog* dialog = OpenSettingsWindow();
            ASSERT_NE(dialog, nullptr);
            QLineEdit* edit = nullptr;
            for (QLineEdit* candidate : dialog->findChildren<QLineEdit*>())
                if (candidate->objectName() == QString::number(c.field)) edit = candidate;
            ASSERT_NE(edit, nullptr);
            edit->setText(c.typed);
            // The first tab is shown first, so a switch to the field's page is observable.
            dialog->findChild<QTabWidget*>()->setCurrentIndex(0);
            cmlib::ui::testing::MessageBoxWatch boxes;
            // This accept is refused: the message box appears and the window stays.
            dialog->accept();
            said = boxes.text;
            stayedOpen = dialog->isVisible();
            pageShown = dialog->findChild<QTabWidget*>()->currentIndex();
            // A valid value is typed right after, so the second accept closes and saves it.
            edit->setText(c.field == kzhook::ids::kRemotePortEdit ? "7014" : "11");
            dialog->accept();
        });
        uint32_t handle = 0;
        ASSERT_EQ(kzSettingsEx(0, &handle), 1);
        EXPECT_EQ(said.toStdString(), c.said);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(pageShown, c.page);
        if (c.field == kzhook::ids::kRemotePortEdit)
            EXPECT_EQ(platform::registry::ReadDword(Hive::LocalMachine, kzhook::kRemoteServiceKey, "http port"), 7014u);
        else
            EXPECT_EQ(platform::registry::ReadDword(Hive::LocalMachine, kzhook::kAutoServiceKey, "Timeout"), 11u);
    }
}

TEST_F(KzhookDisplay, SettingsWindowSpeaksTheChosenLanguage) {
    platform::registry::Key product =
        *platform::registry::Key::Create(Hive::CurrentUser, std::string(cmlib::kProductKey));
    // The product key's "deflang" chooses German for the window's texts.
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
    // The first tab's caption must come from the German template too.
    EXPECT_EQ(firstPage.toStdString(), "Aufnahme");
}

} // namespace
