/*
 * Drives the window finder dialog with real pointer events from xdotool on an X scene, then checks
 * which window it picks, what its status text shows, the frame it draws and what Save writes. Each
 * test gets a scratch registry and shot folder, an initialised module and a white 300 by 200
 * target window at 620,120 with a class property, then creates the dialog and shows it at 40,40.
 * Drive and Pump keep this process's events handled while xdotool moves the pointer, because the
 * dialog lives in this process. One test also starts the tray program as a child and forwards
 * outcomes to it.
 */
#include "kzhook/kzhook.h"
#include "kzhook/tests/settings_support.h"
#include "kzint/app/capture_outcomes.h"
#include "kzint/app/module.h"
#include "kzint/finder/finder_dlg.h"
#include "kzint/resources/resource.h"
#include "kzint/tests/event_pump.h"
#include "kzint/tests/notice_peer.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"
#include "kzsvc/tests/process_support.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>

#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

namespace {

using kzint_test::Drive;
using kzint_test::Pump;

// Writes a point as "x y", which Drive splits into two xdotool arguments.
std::string At(QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

class FinderDialog : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("GLASSPANE_REGISTRY", scratch_.file("registry").c_str(), 1);
        kzhook::test::SetHookText("Folder", scratch_.file("shots"));
        module_.InitUserInterface();
        target_ = scene_.window(scene_.screen().root, 620, 120, 300, 200, {0xff, 0xff, 0xff});
        // WM_CLASS holds two NUL-terminated strings, instance then class; sizeof counts the final
        // NUL, so both strings are sent whole. The status check later looks for the class part
        // verbatim.
        static constexpr char kClass[] = "gp-target\0Gp<&Target";
        xcb_change_property(scene_.connection(), XCB_PROP_MODE_REPLACE, target_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof kClass, kClass);
        scene_.sync();
        finderOwner_ = std::make_unique<kzint::CFinderDlg>();
        // finderOwner_ keeps the dialog object alive; finder_ is only a shorthand to it.
        finder_ = finderOwner_.get();
        ASSERT_TRUE(finder_->Create());
        finder_->Dialog()->move(40, 40);
        finder_->Dialog()->show();
        // Create alone does not make the dialog visible; showing it is asynchronous, so the test
        // waits for it.
        ASSERT_TRUE(Pump([&] { return finder_->Dialog()->isVisible(); }, 5s));
        // The condition never holds, so this handles events for the full 300 ms before any pointer
        // is driven.
        Pump([] { return false; }, 300ms);
    }
    void TearDown() override { ::unsetenv("GLASSPANE_REGISTRY"); }

    QWidget* Control(uint32_t id) const { return cmlib::ui::FindControl(finder_->Dialog(), id); }
    QPoint CentreOf(uint32_t id) const {
        QWidget* control = Control(id);
        // Global coordinates, because xdotool moves the pointer in screen coordinates.
        return control->mapToGlobal(control->rect().center());
    }
    QString Status() const { return finder_->StatusControl()->text(); }
    // The colour of a pixel of the target window as the screen shows it.
    uint32_t TargetPixel(int x, int y) {
        // Reads one pixel of the target in Z-pixmap format over all planes; the reply is allocated
        // by xcb and freed with std::free.
        auto* image = xcb_get_image_reply(
            scene_.connection(),
            xcb_get_image(scene_.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, target_, int16_t(x), int16_t(y), 1, 1, ~0u),
            nullptr);
        uint32_t pixel = 0;
        // With no reply the pixel stays 0.
        if (image) std::memcpy(&pixel, xcb_get_image_data(image), sizeof pixel);
        std::free(image);
        // Only the low 24 bits are compared, so the tests match 0 for the frame colour and
        // 0xffffff for the white middle.
        return pixel & 0xffffff;
    }

    xcb_window_t InputOnlyWindow(xcb_window_t parent, int16_t x, int16_t y, uint16_t width, uint16_t height) {
        xcb_connection_t* c = scene_.connection();
        xcb_window_t window = xcb_generate_id(c);
        // Input-only windows take no border, depth or visual of their own, so those are 0 or
        // copied from the parent.
        xcb_create_window(c, 0, window, parent, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, window);
        // Mapped and synced so the server has the window before the pointer moves over it.
        scene_.sync();
        return window;
    }

    kzlib_test::ScratchDir scratch_;
    kzint::CKZIntModule module_;
    kzlib_test::XScene scene_;
    xcb_window_t target_ = 0;
    std::unique_ptr<kzint::CFinderDlg> finderOwner_;
    kzint::CFinderDlg* finder_ = nullptr;
};

TEST_F(FinderDialog, DragPicksTheWindowUnderThePointerFramesItAndSaveCapturesIt) {
    const QPoint tool = CentreOf(kzint::ids::kFinderTool);
    ASSERT_TRUE(Drive({"mousemove", At(tool), "mousedown", "1"}));
    EXPECT_TRUE(finder_->IsDragging());
    // 700,200 lies inside the target, which spans x 620 to 920 and y 120 to 320.
    ASSERT_TRUE(Drive({"mousemove", "700", "200"}));
    EXPECT_EQ(finder_->Target(), target_);
    char handle[32];
    // Same format as the status text, so the two can be compared as strings.
    std::snprintf(handle, sizeof handle, "0x%08X", target_);
    const std::string status = Status().toStdString();
    EXPECT_NE(status.find("X Pos: 700.<br>Y Pos: 200."), std::string::npos) << status;
    EXPECT_NE(status.find(std::string("Window Handle: ") + handle), std::string::npos) << status;
    EXPECT_NE(status.find("Class Name: Gp<&Target.<br>"), std::string::npos) << status;
    // The rectangle is the target's position plus its size: 620 + 300 = 920 and 120 + 200 = 320.
    EXPECT_NE(status.find("RECT.left: 620.<br>RECT.top: 120.<br>RECT.right: 920.<br>RECT.bottom: 320."),
              std::string::npos)
        << status;
    // Framed while the pointer is over it; the middle stays as it was.
    EXPECT_EQ(TargetPixel(1, 1), 0u);
    // One pixel in from the bottom right corner, matching (1, 1) at the top left.
    EXPECT_EQ(TargetPixel(298, 198), 0u);
    EXPECT_EQ(TargetPixel(150, 100), 0xffffffu);

    ASSERT_TRUE(Drive({"mouseup", "1"}));
    EXPECT_FALSE(finder_->IsDragging());
    EXPECT_TRUE(Control(kzint::ids::kSaveButton)->isEnabled());
    // Releasing removes the frame, but the repaint may come later, so the test waits for white.
    EXPECT_TRUE(Pump([&] { return TargetPixel(1, 1) == 0xffffffu; }, 2s)) << "frame left behind";
    EXPECT_EQ(finder_->Target(), target_);

    auto* modes = qobject_cast<QComboBox*>(Control(kzint::ids::kSaveModeList));
    ASSERT_EQ(modes->count(), 4);
    EXPECT_EQ(modes->currentIndex(), 0);
    // The mode list starts at index 0; file mode is chosen before Save.
    modes->setCurrentIndex(kzint::CFinderDlg::kSaveFile);
    finder_->Save();
    // Save hides the dialog at once while capturing.
    EXPECT_FALSE(finder_->Dialog()->isVisible());
    const fs::path shots = scratch_.file("shots");
    // Waits for both a file in the shots folder and the dialog shown again.
    ASSERT_TRUE(Pump([&] { return fs::exists(shots) && !fs::is_empty(shots) && finder_->Dialog()->isVisible(); }, 10s));
    fs::path saved = fs::directory_iterator(shots)->path();
    EXPECT_EQ(saved.filename().string().rfind("Window-", 0), 0u);
    QImage image(QString::fromStdString(saved.string()));
    // The picture has the target's own size, 300 by 200.
    EXPECT_EQ(image.size(), QSize(300, 200));
}

// Clipboard mode: the tray instance takes the picture and serves it, so it
// outlives the process that captured it; that process names no file.
TEST_F(FinderDialog, ClipboardPicturesAreServedByTheTrayInstance) {
    // The tray program is the "kzint" binary next to this test program.
    const std::string program = (fs::path(platform::ProgramPath()).parent_path() / "kzint").string();
    kzsvc::test::ChildProcess tray(program, {});
    // Being able to connect to the tray's notices is the sign that the tray is ready.
    ASSERT_TRUE(Pump([] { return bool(kzint_test::ConnectToTrayNotices()); }, 10s));
    kzSetOutcomeListener(kzint::ForwardOutcomeToTray, nullptr);

    ASSERT_TRUE(Drive({"mousemove", At(CentreOf(kzint::ids::kFinderTool)), "mousedown", "1"}));
    // One argument with a blank: Drive splits it into x and y.
    ASSERT_TRUE(Drive({"mousemove", "700 200"}));
    ASSERT_TRUE(Drive({"mouseup", "1"}));
    ASSERT_EQ(finder_->Target(), target_);
    auto* modes = qobject_cast<QComboBox*>(Control(kzint::ids::kSaveModeList));
    ASSERT_EQ(modes->count(), 4);
    EXPECT_EQ(modes->itemText(kzint::CFinderDlg::kSaveClipboard).toStdString(), "Clipboard");
    modes->setCurrentIndex(kzint::CFinderDlg::kSaveClipboard);
    finder_->Save();
    // The dialog is first hidden for the capture and then shown again.
    ASSERT_TRUE(Pump([&] { return !finder_->Dialog()->isVisible(); }, 2s));
    ASSERT_TRUE(Pump([&] { return finder_->Dialog()->isVisible(); }, 10s));
    kzSetOutcomeListener(nullptr, nullptr);

    QClipboard* clipboard = QGuiApplication::clipboard();
    EXPECT_TRUE(Pump([&] { return clipboard->image().size() == QSize(300, 200); }, 10s));
    // The picture is on the clipboard, yet this process does not own it: the tray serves it.
    EXPECT_FALSE(clipboard->ownsClipboard());
    EXPECT_EQ(clipboard->image().pixel(150, 100) & 0xffffff, 0xffffffu);
    // Clipboard mode creates no shots folder at all.
    EXPECT_FALSE(fs::exists(scratch_.file("shots")));
    EXPECT_TRUE(tray.Running());
}

// A press and release on the tool with no move picks no target and leaves the status text as it
// was, yet Save still becomes enabled.
TEST_F(FinderDialog, PressAndReleaseWithoutMovingPicksNothingYetEnablesSave) {
    const QString before = Status();
    EXPECT_FALSE(Control(kzint::ids::kSaveButton)->isEnabled());
    ASSERT_TRUE(Drive({"mousemove", At(CentreOf(kzint::ids::kFinderTool)), "mousedown", "1", "mouseup", "1"}));
    EXPECT_EQ(finder_->Target(), 0u);
    EXPECT_EQ(Status(), before);
    EXPECT_TRUE(Control(kzint::ids::kSaveButton)->isEnabled());
}

TEST_F(FinderDialog, OwnControlsAndMovesWithinTheTargetChangeNothing) {
    ASSERT_TRUE(Drive({"mousemove", At(CentreOf(kzint::ids::kFinderTool)), "mousedown", "1", "mousemove",
                       At(CentreOf(kzint::ids::kCloseButton))}));
    EXPECT_EQ(finder_->Target(), 0u);
    // 650,150 is inside the target, so this move picks it.
    ASSERT_TRUE(Drive({"mousemove", "650", "150"}));
    const QString picked = Status();
    EXPECT_TRUE(picked.contains("X Pos: 650."));
    // 800,300 is still inside the same target, so the status text must not change.
    ASSERT_TRUE(Drive({"mousemove", "800", "300"}));
    EXPECT_EQ(Status(), picked);
    // Back over the dialog: the target stays.
    ASSERT_TRUE(Drive({"mousemove", At(CentreOf(kzint::ids::kSaveHint)), "mouseup", "1"}));
    EXPECT_EQ(finder_->Target(), target_);
    EXPECT_EQ(Status(), picked);
}

// Input-only windows have nothing to frame or capture: the pointer over one
// picks what lies beneath it, or nothing.
TEST_F(FinderDialog, InputOnlyWindowsAreNeverPicked) {
    // Covers x 800 to 900 and y 220 to 300, overlapping the target's lower right part.
    const xcb_window_t overTarget = InputOnlyWindow(scene_.screen().root, 800, 220, 100, 80);
    // A child of the target at 20,20 covers screen x 640 to 740 and y 140 to 240, so 700,200 lands
    // in it.
    const xcb_window_t insideTarget = InputOnlyWindow(target_, 20, 20, 100, 100);
    ASSERT_TRUE(Drive({"mousemove", At(CentreOf(kzint::ids::kFinderTool)), "mousedown", "1"}));
    ASSERT_TRUE(Drive({"mousemove", "850 260"}));
    EXPECT_NE(finder_->Target(), overTarget);
    // Either the target beneath the input-only window or nothing is accepted here.
    EXPECT_TRUE(finder_->Target() == 0 || finder_->Target() == target_) << finder_->Target();

    ASSERT_TRUE(Drive({"mousemove", "700 200"}));
    EXPECT_NE(finder_->Target(), insideTarget);
    EXPECT_EQ(finder_->Target(), target_);
    EXPECT_EQ(TargetPixel(1, 1), 0u) << "the window beneath is framed";
    ASSERT_TRUE(Drive({"mouseup", "1"}));
}

// Under a reparenting window manager the dialog lives in a frame window of the
// manager's, with the title bar as a child of the frame: none of it is picked.
TEST_F(FinderDialog, TheDialogsOwnFrameIsNeverPicked) {
    xcb_connection_t* c = scene_.connection();
    const auto dialog = xcb_window_t(finder_->Dialog()->winId());
    const QSize size = finder_->Dialog()->size();
    constexpr int kBorder = 10, kTitle = 30;
    const xcb_window_t frame = scene_.window(scene_.screen().root, 10, 10, uint16_t(size.width() + 2 * kBorder),
                                             uint16_t(size.height() + kTitle + kBorder), {0x40, 0x40, 0x80});
    const xcb_window_t title =
        scene_.window(frame, 0, 0, uint16_t(size.width() + 2 * kBorder), kTitle, {0x80, 0x80, 0xc0});
    // The dialog sits at 10,30 inside the frame, below the title bar and right of the left border.
    xcb_reparent_window(c, dialog, frame, kBorder, kTitle);
    scene_.sync();
    // Handles events for a fixed 300 ms so the reparent has taken effect before the tool's
    // position is read.
    Pump([] { return false; }, 300ms);
    ASSERT_TRUE(finder_->Dialog()->isVisible());

    // Where the server has put the tool, whatever the toolkit thinks.
    QWidget* tool = Control(kzint::ids::kFinderTool);
    const QPoint inDialog = tool->mapTo(finder_->Dialog(), tool->rect().center());
    // The toolkit's idea of the window's position can lag behind a reparent done behind its back,
    // so the origin is asked of the server.
    auto* origin =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, dialog, scene_.screen().root, 0, 0), nullptr);
    ASSERT_NE(origin, nullptr);
    const QPoint toolAt(origin->dst_x + inDialog.x(), origin->dst_y + inDialog.y());
    std::free(origin);

    const QString before = Status();
    // The title bar's middle row: y = 10 + 30 / 2 = 25.
    const QPoint overTitle(10 + size.width() / 2, 10 + kTitle / 2);
    // Inside the left border, x = 10 + 5 = 15, halfway down the dialog; with a 200-high dialog, y
    // = 10 + 30 + 100 = 140.
    const QPoint overBorder(10 + kBorder / 2, 10 + kTitle + size.height() / 2);
    ASSERT_TRUE(Drive({"mousemove", At(toolAt), "mousedown", "1"}));
    ASSERT_TRUE(finder_->IsDragging());
    ASSERT_TRUE(Drive({"mousemove", At(overTitle)}));
    EXPECT_EQ(finder_->Target(), 0u) << "title " << title << ", frame " << frame;
    ASSERT_TRUE(Drive({"mousemove", At(overBorder)}));
    EXPECT_EQ(finder_->Target(), 0u) << "frame " << frame;
    // Passing over the frame leaves the status text untouched.
    EXPECT_EQ(Status().toStdString(), before.toStdString());

    // Other windows are still picked, and going back over the frame keeps them.
    ASSERT_TRUE(Drive({"mousemove", "700 200"}));
    EXPECT_EQ(finder_->Target(), target_);
    ASSERT_TRUE(Drive({"mousemove", At(overTitle)}));
    ASSERT_TRUE(Drive({"mousemove", At(overBorder)}));
    ASSERT_TRUE(Drive({"mouseup", "1"}));
    // A target picked before stays picked after passing over the frame and releasing there.
    EXPECT_EQ(finder_->Target(), target_);
}

TEST_F(FinderDialog, StartsCollapsedAndTogglingTwiceRestoresTheLayout) {
    QDialog* dialog = finder_->Dialog();
    auto* toggle = qobject_cast<QAbstractButton*>(Control(kzint::ids::kStatusToggle));
    QWidget* save = Control(kzint::ids::kSaveButton);
    EXPECT_TRUE(finder_->IsCollapsed());
    EXPECT_FALSE(finder_->StatusControl()->isVisible());
    EXPECT_EQ(toggle->text(), "St&atus >>");
    const int height = dialog->height();
    // The space below the Save button, which must be the same in both layouts.
    const int buttonGap = height - save->geometry().bottom();

    ASSERT_TRUE(Drive({"mousemove", At(CentreOf(kzint::ids::kStatusToggle)), "click", "1"}));
    EXPECT_FALSE(finder_->IsCollapsed());
    EXPECT_TRUE(finder_->StatusControl()->isVisible());
    EXPECT_TRUE(Control(kzint::ids::kStatusTopMarker)->isVisible());
    EXPECT_EQ(toggle->text(), "St&atus <<");
    // Expanding grows the dialog by exactly the dialog's reported height difference.
    EXPECT_EQ(dialog->height(), height + finder_->HeightDifference());
    EXPECT_EQ(dialog->height() - save->geometry().bottom(), buttonGap);
    // The status area lies between the markers once expanded.
    EXPECT_GT(finder_->StatusControl()->geometry().bottom(), Control(kzint::ids::kStatusTopMarker)->geometry().top());

    ASSERT_TRUE(Drive({"mousemove", At(CentreOf(kzint::ids::kStatusToggle)), "click", "1"}));
    EXPECT_TRUE(finder_->IsCollapsed());
    // Collapsing again returns the dialog to its first height.
    EXPECT_EQ(dialog->height(), height);
    EXPECT_EQ(dialog->height() - save->geometry().bottom(), buttonGap);
    EXPECT_FALSE(finder_->StatusControl()->isVisible());
}

} // namespace
