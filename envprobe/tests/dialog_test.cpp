#include "envprobe/envprobe.h"
#include "envprobe/resource.h"
#include "cmlib/ui/dialog_builder.h"
#include "platform/process.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct Seen {
    QString title, message, link;
    bool topmost = false;
    bool shown = false;
};

// Looks at the dialog once it is up, optionally saves a picture of the screen
// for a person to check (GLASSPANE_SCREENSHOT), then clicks Close.
void InspectAndClose(Seen& seen) {
    QTimer::singleShot(300, [&seen] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen.shown = true;
        seen.title = dialog->windowTitle();
        seen.topmost = dialog->windowFlags() & Qt::WindowStaysOnTopHint;
        if (auto* label = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog, IDC_MESSAGE))) seen.message = label->text();
        if (auto* label = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog, IDC_LINK))) seen.link = label->text();
        if (const char* shot = std::getenv("GLASSPANE_SCREENSHOT"))
            QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
        if (auto* close = qobject_cast<QPushButton*>(cmlib::ui::FindControl(dialog, IDC_CLOSE))) close->click();
    });
}

} // namespace

TEST(EnvprobeDialog, MissingComponentShowsItsDialogWithTheRequiredVersion) {
    fs::path root = fs::temp_directory_path() / ("gp-envprobe-" + platform::NewUuidText());
    setenv("GLASSPANE_REGISTRY", root.c_str(), 1);
    int argc = 1;
    char name[] = "envprobe_dialog_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    Seen mdac;
    InspectAndClose(mdac);
    EXPECT_FALSE(checkMDAC("2.8", true));
    ASSERT_TRUE(mdac.shown);
    EXPECT_EQ(mdac.title.toStdString(), "Microsoft Data Access Components");
    EXPECT_EQ(mdac.message.toStdString(), "Microsoft Data Access Components 2.8 component was not found on your machine.");
    EXPECT_TRUE(mdac.link.contains("<a href=")) << "the address became a link";
    EXPECT_TRUE(mdac.topmost);

    Seen ie;
    InspectAndClose(ie);
    EXPECT_FALSE(checkIE("7.0.2900.2180-and-more-text", true));
    ASSERT_TRUE(ie.shown);
    EXPECT_EQ(ie.title.toStdString(), "Microsoft Internet Explorer");
    EXPECT_EQ(ie.message.toStdString(), "Microsoft Internet Explorer 7.0.2900.2180-and-more- component was not found on your machine.")
        << "only the first 23 characters of the version are shown";
    fs::remove_all(root);
    unsetenv("GLASSPANE_REGISTRY");
}
