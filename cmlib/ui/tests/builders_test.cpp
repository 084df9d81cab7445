/*
 * Checks the dialog, menu and icon builders against small in-memory resources. The dialog test
 * compares control classes and geometry with DialogUnits of the dialog's own font and clicks
 * buttons. The menu test builds the second top-level pop-up and triggers its commands, and the
 * icon test packs three PNG sizes under one id. The fixture's ApplicationModule gives every test
 * the QApplication that widgets need.
 */
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/dialog_builder.h"
#include "cmlib/ui/icons.h"
#include "cmlib/ui/menu_builder.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <vector>

using namespace cmlib;

namespace {

// Each control gives id, kind, text, x, y, width and height in dialog units, then style bits; the
// geometry is what the Expect entries below compare against.
constexpr res::DialogControl kControls[] = {
    {1, "DEFPUSHBUTTON", "OK", 100, 80, 50, 14, 0},
    {2, "BUTTON", "Cancel", 160, 80, 50, 14, 0},
    {1001, "LTEXT", "Folder:", 7, 7, 40, 8, 0},
    {1002, "EDITTEXT", "", 50, 5, 150, 12, ui::kControlReadOnly},
    {1003, "CHECKBOX", "Show icon", 7, 30, 80, 10, ui::kControlDisabled},
};
constexpr res::Dialog kDialog{200,
                              "Settings",
                              "MS Shell Dlg",
                              8,
                              220,
                              100,
                              ui::kDialogCaption | ui::kDialogSystemMenu | ui::kDialogModalFrame,
                              kControls};

// A flat list: pop-up File holds Open. Pop-up Tray holds Settings (default), a separator, pop-up
// Capture with Window and Screen (grayed), and Exit. Each begin flag is closed by its own end
// item.
constexpr res::MenuItem kItems[] = {
    {0, "File", res::MenuPopupBegin},
    {10, "&Open", 0},
    {0, nullptr, res::MenuPopupEnd},
    {0, "Tray", res::MenuPopupBegin},
    {20, "&Settings", res::MenuDefault},
    {0, nullptr, res::MenuSeparator},
    {0, "&Capture", res::MenuPopupBegin},
    {31, "&Window", 0},
    {32, "&Screen", res::MenuGrayed},
    {0, nullptr, res::MenuPopupEnd},
    {2, "&Exit", 0},
    {0, nullptr, res::MenuPopupEnd},
};
constexpr res::Menu kMenu{300, kItems};

class Builders : public testing::Test {
protected:
    ui::ApplicationModule module_;
};

} // namespace

TEST_F(Builders, DialogUnitsFollowTheDialogFont) {
    std::vector<uint32_t> commands;
    auto dialog = ui::BuildDialog(kDialog, nullptr, [&](uint32_t id) { commands.push_back(id); });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Settings");
    EXPECT_EQ(dialog->font().pointSize(), 8);
    QFontMetrics metrics(dialog->font());
    // Four horizontal units are one character averaged over the alphabet and
    // rounded to whole pixels, eight vertical ones a line.
    const int alphabet = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    ui::DialogUnits units = ui::DialogUnits::Of(dialog->font());
    // Example: an alphabet advance of 364 px makes four units 7 px wide, the same as
    // round(364/52).
    EXPECT_EQ(units.ToPixels(0, 0, 4, 8).size(), QSize(int(std::lround(alphabet / 52.0)), metrics.height()));
    EXPECT_EQ(dialog->size(), units.ToPixels(0, 0, 220, 100).size());
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()); // modal frame: fixed size

    struct Expect {
        uint32_t id;
        const char* className;
        int x, y, width, height;
    };
    // Cancel (id 2) is left out here and is reached only by its click below. Each geometry is
    // compared after the same rounding ToPixels applies in BuildDialog.
    for (const Expect& e : {Expect{1, "QPushButton", 100, 80, 50, 14}, Expect{1001, "QLabel", 7, 7, 40, 8},
                            Expect{1002, "QLineEdit", 50, 5, 150, 12}, Expect{1003, "QCheckBox", 7, 30, 80, 10}}) {
        QWidget* control = ui::FindControl(dialog.get(), e.id);
        ASSERT_NE(control, nullptr) << e.id;
        EXPECT_STREQ(control->metaObject()->className(), e.className);
        EXPECT_EQ(control->geometry(), units.ToPixels(e.x, e.y, e.width, e.height)) << e.id;
    }
    EXPECT_EQ(ui::FindControl(dialog.get(), 4242), nullptr);
    EXPECT_TRUE(static_cast<QPushButton*>(ui::FindControl(dialog.get(), 1))->isDefault());
    EXPECT_TRUE(static_cast<QLineEdit*>(ui::FindControl(dialog.get(), 1002))->isReadOnly());
    EXPECT_FALSE(ui::FindControl(dialog.get(), 1003)->isEnabled());

    // Clicking Cancel before OK checks that each button reports its own id and that commands
    // arrive in click order.
    static_cast<QPushButton*>(ui::FindControl(dialog.get(), 2))->click();
    static_cast<QPushButton*>(ui::FindControl(dialog.get(), 1))->click();
    EXPECT_EQ(commands, (std::vector<uint32_t>{2, 1}));
}

TEST_F(Builders, PopupMenuCarriesItemsStatesAndCommands) {
    std::vector<uint32_t> commands;
    // Index 1 is Tray, since File is top-level pop-up 0.
    auto menu = ui::BuildPopupMenu(kMenu, 1, [&](uint32_t id) { commands.push_back(id); });
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "Tray");
    QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4); // Settings, separator, Capture, Exit
    EXPECT_EQ(actions[0]->text(), "&Settings");
    EXPECT_EQ(menu->defaultAction(), actions[0]);
    EXPECT_TRUE(actions[1]->isSeparator());
    ASSERT_NE(actions[2]->menu(), nullptr);
    // Capture's sub-menu holds Window and Screen; its end marker adds no action.
    EXPECT_EQ(actions[2]->menu()->actions().size(), 2);
    EXPECT_EQ(actions[3]->text(), "&Exit");

    QAction* screen = ui::FindMenuCommand(menu.get(), 32);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->isEnabled());
    // Triggering the nested Window action shows that the handler is connected for sub-menu actions
    // too.
    ui::FindMenuCommand(menu.get(), 31)->trigger();
    ui::FindMenuCommand(menu.get(), 2)->trigger();
    EXPECT_EQ(commands, (std::vector<uint32_t>{31, 2}));
    EXPECT_EQ(ui::FindMenuCommand(menu.get(), 10), nullptr); // belongs to the first pop-up

    auto first = ui::BuildPopupMenu(kMenu, 0, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->actions().size(), 1);
    // Only two top-level pop-ups exist, so index 2 yields nullptr.
    EXPECT_EQ(ui::BuildPopupMenu(kMenu, 2, {}), nullptr);
}

TEST_F(Builders, IconHoldsEverySizeOfTheResource) {
    std::vector<QByteArray> pngs;
    for (int size : {16, 32, 48}) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
        pngs.push_back(png);
    }
    auto bytes = [&](int i) {
        return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(pngs[i].constData()),
                                              size_t(pngs[i].size()));
    };
    // Three images under icon id 7, one per size, and ResourceIcon must add each as its own
    // pixmap.
    const res::Image icons[] = {{7, 16, bytes(0)}, {7, 32, bytes(1)}, {7, 48, bytes(2)}};
    const res::ResourceTable table{{}, {}, {}, icons, {}, {}};
    res::ResourceModule module("/opt/x", &table);
    QIcon icon = ui::ResourceIcon(module, 7);
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48)}));
    // No image has id 8, so nothing is added and the icon stays null.
    EXPECT_TRUE(ui::ResourceIcon(module, 8).isNull());
}
