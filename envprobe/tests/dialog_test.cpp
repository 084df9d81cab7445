/*
 * Runs the download dialogs for real under a QApplication and checks what a user would see. Each
 * test arms a single-shot timer before calling checkMDAC or checkIE with showDialog true. The
 * timer fires inside the dialog's modal loop, reads the controls by their resource ids and clicks
 * Close so the check can return. The link tests also click the address in an environment where no
 * browser can start, and compare the warning in English and, through a deflang value, in German.
 */
#include "cmlib/ui/dialog_builder.h"
#include "envprobe/envprobe.h"
#include "envprobe/resource.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/run_program.h"
#include "platform/testing/ci.h"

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
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Filled by the timer callback; shown stays false when no modal dialog was up after 300 ms, so the
// tests check it first.
struct Seen {
    QString title, message, link;
    bool topmost = false;
    bool shown = false;
};

// Looks at the dialog once it is up, optionally saves a picture of the screen
// for a person to check (GLASSPANE_SCREENSHOT), then clicks Close.
void InspectAndClose(Seen& seen) {
    // Fires from the event loop that the dialog's exec runs, so the dialog is the active modal
    // widget. seen must outlive that moment; the tests keep it on their stack across the check.
    QTimer::singleShot(300, [&seen] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen.shown = true;
        seen.title = dialog->windowTitle();
        // DoModal sets WindowStaysOnTopHint on every dialog it builds.
        seen.topmost = dialog->windowFlags() & Qt::WindowStaysOnTopHint;
        if (auto* label = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog, IDC_MESSAGE)))
            seen.message = label->text();
        if (auto* label = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog, IDC_LINK))) seen.link = label->text();
        // grabWindow(0) captures the whole screen, not just the dialog.
        if (const char* shot = std::getenv("GLASSPANE_SCREENSHOT"))
            QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
        // Close ends exec with IDC_CLOSE; if the button is not found the dialog stays open and the
        // check never returns.
        if (auto* close = qobject_cast<QPushButton*>(cmlib::ui::FindControl(dialog, IDC_CLOSE))) close->click();
    });
}

} // namespace

TEST(EnvprobeDialog, MissingComponentShowsItsDialogWithTheRequiredVersion) {
    fs::path root = fs::temp_directory_path() / ("gp-envprobe-" + platform::NewUuidText());
    // A fresh, empty registry folder holds no version, so both checks fail and show their dialogs.
    setenv("GLASSPANE_REGISTRY", root.c_str(), 1);
    int argc = 1;
    char name[] = "envprobe_dialog_test";
    char* argv[] = {name, nullptr};
    // With a QApplication already present, DoModal uses it instead of creating its own module.
    QApplication app(argc, argv);

    Seen mdac;
    InspectAndClose(mdac);
    // The message shows 2.8 in place of %s.
    EXPECT_FALSE(checkMDAC("2.8", true));
    ASSERT_TRUE(mdac.shown);
    EXPECT_EQ(mdac.title.toStdString(), "Microsoft Data Access Components");
    EXPECT_EQ(mdac.message.toStdString(),
              "Microsoft Data Access Components 2.8 component was not found on your machine.");
    EXPECT_TRUE(mdac.link.contains("<a href=")) << "the address became a link";
    EXPECT_TRUE(mdac.topmost);

    Seen ie;
    InspectAndClose(ie);
    // Of the 27 characters passed, only the 23 up to and including the last hyphen appear in the
    // message.
    EXPECT_FALSE(checkIE("7.0.2900.2180-and-more-text", true));
    ASSERT_TRUE(ie.shown);
    EXPECT_EQ(ie.title.toStdString(), "Microsoft Internet Explorer");
    EXPECT_EQ(ie.message.toStdString(),
              "Microsoft Internet Explorer 7.0.2900.2180-and-more- component was not found on your machine.")
        << "only the first 23 characters of the version are shown";
    // Both dialogs are closed by now; GLASSPANE_REGISTRY is unset so later tests in the process do
    // not inherit it.
    fs::remove_all(root);
    unsetenv("GLASSPANE_REGISTRY");
}

namespace {

// The dialog's link, once the dialog is up: whether its whole text fits, and
// what a click on it shows where no browser can be started.
struct LinkSeen {
    // Whether the link label's text fits the geometry DoModal gave it.
    bool fits = false;
    // Taken from the tool tip, which DoModal sets to the plain target while the label holds HTML.
    QString address;
    // Text of the warning box shown after the click; empty if no box appeared.
    QString message;
    QString dialogText; // the dialog's message and Close button
};

// Uses two timers. The first, inside the download dialog, measures the link and emits
// linkActivated, which runs OpenLink and blocks in the warning box's exec. The second fires inside
// that nested loop, reads and accepts the box, then clicks Close on the download dialog.
void ClickLinkWithoutABrowser(LinkSeen& seen) {
    QTimer::singleShot(300, [&seen] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Null when the dialog has no link label; each later use checks for it.
        auto* link = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog, IDC_LINK));
        // Laid out in the label's own room: wrapped lines in its height, or one line in its width.
        seen.fits = link && (link->wordWrap() ? link->heightForWidth(link->width()) <= link->height()
                                              : link->sizeHint().width() <= link->width());
        seen.address = link ? link->toolTip() : QString();
        if (auto* label = qobject_cast<QLabel*>(cmlib::ui::FindControl(dialog, IDC_MESSAGE)))
            seen.dialogText = label->text();
        if (auto* close = qobject_cast<QPushButton*>(cmlib::ui::FindControl(dialog, IDC_CLOSE)))
            seen.dialogText += " / " + close->text();
        // Armed before the click below, because the click runs OpenLink directly and does not
        // return until the warning box closes.
        QTimer::singleShot(300, [&seen, dialog] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.message = box->text();
                box->accept();
            }
            // Closing the download dialog lets checkIE return.
            if (auto* close = qobject_cast<QPushButton*>(cmlib::ui::FindControl(dialog, IDC_CLOSE))) close->click();
        });
        // What a click on the link does.
        if (link) QMetaObject::invokeMethod(link, "linkActivated", Q_ARG(QString, seen.address));
    });
}

// Sets environment variables for the object's life, putting back what was there.
class Environment {
public:
    // Records the old value first. A name changed twice is recorded twice, and the destructor's
    // reverse walk applies the older record last.
    void Set(const char* name, const std::string& value) {
        Keep(name);
        ::setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        Keep(name);
        ::unsetenv(name);
    }
    // For example, PATH set twice is put back first to the first replacement, then to the value
    // from before both changes.
    ~Environment() {
        for (auto it = kept_.rbegin(); it != kept_.rend(); ++it)
            it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
    }

private:
    // An absent variable is recorded as nullopt, so it is unset again rather than set to empty.
    void Keep(const char* name) {
        const char* value = std::getenv(name);
        kept_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

// Where the link can lead: no opener at all, or the desktop's opener with no
// browser set up (the real xdg-open, which answers 3: no method available).
enum class Browser { NoOpener, NoneSetUp };

// said and advice are the warning's lines around the address; the expected box text is said, a
// newline, the address, a blank line and advice, laid out like the string table.
void CheckLink(const char* language, Browser browser, const std::string& said, const std::string& advice,
               const std::string& dialogText) {
    const fs::path root = fs::temp_directory_path() / ("gp-envprobe-" + platform::NewUuidText());
    Environment environment;
    environment.Set("GLASSPANE_REGISTRY", root.string());
    // An empty code leaves deflang unset and the library's own English texts in use; otherwise
    // deflang names the module Texts loads.
    if (*language) {
        auto key = platform::registry::Key::Create(platform::registry::Hive::CurrentUser,
                                                   "Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2");
        ASSERT_TRUE(key && key->Set(platform::registry::Value::Text("deflang", language)));
    }
    int argc = 1;
    char name[] = "envprobe_dialog_test";
    char* argv[] = {name, nullptr};
    // Built after GLASSPANE_REGISTRY is set and before any dialog, so DoModal uses this instance.
    QApplication app(argc, argv);
    const fs::path empty = root / "empty";
    fs::create_directories(empty);
    // Removes every desktop and browser hint the test's own session could pass on to the opener.
    for (const char* variable : {"BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
        environment.Unset(variable);
    if (browser == Browser::NoOpener) {
        // With an empty folder as the whole PATH, execvp finds no xdg-open and the go-between
        // exits with 127. OpenWithDesktop then reports Failed, which OpenLink shows with
        // IDS_NO_BROWSER.
        environment.Set("PATH", empty.string());
    } else {
        // Skips the test, or fails it where SkipIsFailure forbids skipping.
        if (!platform::RunProgram({"xdg-open", "--version"}).Succeeded()) {
            ASSERT_FALSE(platform::testing::SkipIsFailure()) << "xdg-open is not installed";
            GTEST_SKIP() << "xdg-open (package xdg-utils) is not installed";
        }
        // Nothing to look up a handler in, and a browser named that is nowhere.
        for (const char* variable : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            environment.Set(variable, empty.string());
        // xdg-open then answers 3, which OpenWithDesktop maps to NoBrowser and OpenLink shows with
        // IDS_NO_BROWSER_SET.
        environment.Set("BROWSER", "glasspane-no-such-browser");
    }

    LinkSeen seen;
    ClickLinkWithoutABrowser(seen);
    // Fails because the fresh registry holds no version; the dialog, the click and the warning all
    // happen inside this call.
    EXPECT_FALSE(checkIE("6.0", true));
    EXPECT_TRUE(seen.fits) << "the whole address is shown";
    EXPECT_TRUE(seen.address.startsWith("https://"));
    // The address comes from the tool tip, so this also checks that %s became the plain, unescaped
    // address.
    EXPECT_EQ(seen.message.toStdString(), said + "\n" + seen.address.toStdString() + "\n\n" + advice);
    EXPECT_EQ(seen.dialogText.toStdString(), dialogText);
    fs::remove_all(root);
}

// The message label and Close button joined as ClickLinkWithoutABrowser joins them, with 6.0 in
// place of %s.
const std::string kEnglishDialog = "Microsoft Internet Explorer 6.0 component was not found on your machine. / Close";
const std::string kGermanDialog =
    "Die Komponente Microsoft Internet Explorer 6.0 wurde auf diesem Rechner nicht gefunden. / Schlie\xC3\x9F"
    "en";

} // namespace

// One language per process: the library picks its texts once.
TEST(EnvprobeDialog, ALinkNoBrowserCanOpenSaysSo) {
    // An empty language code keeps the library's own English texts.
    CheckLink("", Browser::NoOpener,
              "No web browser could be opened for this address:", "Copy the address into a browser yourself.",
              kEnglishDialog);
}

TEST(EnvprobeDialog, ALinkNoBrowserCanOpenSaysSoInGerman) {
    // deflang "de" makes Texts load the German module, so the dialog's words change as well as the
    // warning.
    CheckLink("de", Browser::NoOpener,
              "F\xC3\xBCr diese Adresse konnte kein Webbrowser ge\xC3\xB6"
              "ffnet werden:",
              "Kopieren Sie die Adresse selbst in einen Browser.", kGermanDialog);
}

TEST(EnvprobeDialog, ALinkWithNoBrowserSetUpSaysSo) {
    // A real xdg-open with nothing set up gives the second warning text.
    CheckLink("", Browser::NoneSetUp, "No web browser is set up to open this address:",
              "Choose a web browser for your desktop, or copy the address into a browser yourself.", kEnglishDialog);
}

TEST(EnvprobeDialog, ALinkWithNoBrowserSetUpSaysSoInGerman) {
    CheckLink("de", Browser::NoneSetUp, "F\xC3\xBCr diese Adresse ist kein Webbrowser eingerichtet:",
              "Richten Sie einen Webbrowser f\xC3\xBCr Ihre Arbeitsumgebung ein, oder kopieren Sie die Adresse "
              "selbst in einen Browser.",
              kGermanDialog);
}
