#include "cmlib/ui/dialog_builder.h"
#include "envprobe/envprobe.h"
#include "envprobe/resource.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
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
        if (auto* label = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog, IDC_MESSAGE)))
            seen.message = label->text();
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
    EXPECT_EQ(mdac.message.toStdString(),
              "Microsoft Data Access Components 2.8 component was not found on your machine.");
    EXPECT_TRUE(mdac.link.contains("<a href=")) << "the address became a link";
    EXPECT_TRUE(mdac.topmost);

    Seen ie;
    InspectAndClose(ie);
    EXPECT_FALSE(checkIE("7.0.2900.2180-and-more-text", true));
    ASSERT_TRUE(ie.shown);
    EXPECT_EQ(ie.title.toStdString(), "Microsoft Internet Explorer");
    EXPECT_EQ(ie.message.toStdString(),
              "Microsoft Internet Explorer 7.0.2900.2180-and-more- component was not found on your machine.")
        << "only the first 23 characters of the version are shown";
    fs::remove_all(root);
    unsetenv("GLASSPANE_REGISTRY");
}

namespace {

// The dialog's link, once the dialog is up: whether its whole text fits, and
// what a click on it shows where no browser can be started.
struct LinkSeen {
    bool fits = false;
    QString address;
    QString message;
};

void ClickLinkWithoutABrowser(LinkSeen& seen) {
    QTimer::singleShot(300, [&seen] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        auto* link = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog, IDC_LINK));
        // Laid out in the label's own room: wrapped lines in its height, or one line in its width.
        seen.fits = link && (link->wordWrap() ? link->heightForWidth(link->width()) <= link->height()
                                              : link->sizeHint().width() <= link->width());
        seen.address = link ? link->toolTip() : QString();
        QTimer::singleShot(300, [&seen, dialog] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.message = box->text();
                box->accept();
            }
            if (auto* close = qobject_cast<QPushButton*>(cmlib::ui::FindControl(dialog, IDC_CLOSE))) close->click();
        });
        // What a click on the link does.
        if (link) QMetaObject::invokeMethod(link, "linkActivated", Q_ARG(QString, seen.address));
    });
}

// No browser anywhere on the path, none named by the environment.
class WithoutABrowser {
public:
    WithoutABrowser() : empty_(fs::temp_directory_path() / ("gp-nobrowser-" + platform::NewUuidText())) {
        fs::create_directories(empty_);
        path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", empty_.c_str(), 1);
        ::unsetenv("BROWSER");
        ::unsetenv("DEFAULT_BROWSER");
    }
    ~WithoutABrowser() {
        ::setenv("PATH", path_.c_str(), 1);
        fs::remove_all(empty_);
    }

private:
    fs::path empty_;
    std::string path_;
};

void CheckLinkWithoutABrowser(const char* language, const std::string& said) {
    fs::path root = fs::temp_directory_path() / ("gp-envprobe-" + platform::NewUuidText());
    setenv("GLASSPANE_REGISTRY", root.c_str(), 1);
    if (*language) {
        auto key = platform::registry::Key::Create(platform::registry::Hive::CurrentUser,
                                                   "Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2");
        ASSERT_TRUE(key && key->Set(platform::registry::Value::Text("deflang", language)));
    }
    int argc = 1;
    char name[] = "envprobe_dialog_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    WithoutABrowser noBrowser;

    LinkSeen seen;
    ClickLinkWithoutABrowser(seen);
    EXPECT_FALSE(checkIE("6.0", true));
    EXPECT_TRUE(seen.fits) << "the whole address is shown";
    EXPECT_TRUE(seen.address.startsWith("https://"));
    EXPECT_EQ(seen.message.toStdString(), said + "\n" + seen.address.toStdString() + "\n\n" +
                                              (*language ? "Kopieren Sie die Adresse selbst in einen Browser."
                                                         : "Copy the address into a browser yourself."));
    fs::remove_all(root);
    unsetenv("GLASSPANE_REGISTRY");
}

} // namespace

TEST(EnvprobeDialog, ALinkNoBrowserCanOpenSaysSo) {
    CheckLinkWithoutABrowser("", "No web browser could be opened for this address:");
}

// One language per process: the library picks its texts once.
TEST(EnvprobeDialog, ALinkNoBrowserCanOpenSaysSoInGerman) {
    CheckLinkWithoutABrowser("de",
                             "F\xC3\xBCr diese Adresse konnte kein Webbrowser ge\xC3\xB6"
                             "ffnet werden:");
}
