/*
 * Runs the modal settings window: four tab pages are built from dialog templates and filled from
 * the hook settings and both services' settings. These settings are loaded once at the start. On
 * an accepted close the pages are read back and saved. ShowSettings fixes the order: load
 * `before`, build the pages, Fill, install the OK check, exec, then Read and Save. Read starts
 * from a copy of `before`, so a control that is not found leaves its loaded value in place. Save
 * also gets `before`, so the services can compare against it. Controls are found by resource id on
 * their page. PageKeys sends Escape and Return from the pages to the window, and
 * SettingsWindow::accept runs RefuseWhatCantBeSaved before it closes.
 */
#include "kzhook/settings_dialog.h"
#include "cmlib/thread/text.h"
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/dialog_builder.h"
#include "kzhook/hook_resources.h"
#include "kzhook/hook_settings.h"
#include "kzhook/service_settings.h"
#include "kzhook/user_messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

namespace kzhook {

namespace {

// Pairs a stored format number with its label; the number is the combo item's data, which Read
// writes back as it is.
struct FormatChoice {
    int format;
    const char* text;
};
// The list shows the formats in this order; a format outside this table gets an extra entry from
// FillFormats.
constexpr FormatChoice kFormats[] = {{4, "PNG"}, {3, "JPEG"}, {1, "BMP"}, {6, "TIFF"}};

// The pages in page-number order.
constexpr std::array<uint32_t, kPageCount> kPages = {ids::kCapturePage, ids::kIntegrationPage, ids::kAutoServicePage,
                                                     ids::kRemoteServicePage};

// Converts the UTF-8 resource string from Texts().StringOr into a QString.
QString Text(uint32_t id) { return QString::fromUtf8(Texts().StringOr(id).c_str()); }

template <typename T>
T* Control(QWidget* page, uint32_t id) {
    // qobject_cast gives null when the control is missing or of another type, so every caller
    // tests the result before use.
    return qobject_cast<T*>(cmlib::ui::FindControl(page, id));
}

QString FromStd(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// The edit shows the folder chosen; "~" stays usable, so the folder the
// dialog opens at is the expanded one.
void BrowseFolder(QWidget* page, uint32_t editId) {
    // The chooser starts at the typed folder, or at the placeholder (the default target folder)
    // when nothing is typed.
    auto* edit = Control<QLineEdit>(page, editId);
    if (!edit) return;
    QString start = edit->text().trimmed().isEmpty() ? edit->placeholderText() : edit->text().trimmed();
    QString chosen = QFileDialog::getExistingDirectory(page->window(), Text(ids::kChooseFolder),
                                                       FromStd(ExpandHome(start.toStdString())));
    // A cancelled chooser returns an empty string, so the edit keeps its text.
    if (!chosen.isEmpty()) edit->setText(chosen);
}

void BrowsePrintFile(QWidget* page) {
    auto* edit = Control<QLineEdit>(page, ids::kPrintFileEdit);
    if (!edit) return;
    // The overwrite question is turned off because the chosen path is only stored in the edit;
    // nothing is written here.
    QString chosen = QFileDialog::getSaveFileName(page->window(), Text(ids::kChoosePrintFile),
                                                  FromStd(ExpandHome(edit->text().trimmed().toStdString())),
                                                  Text(ids::kPdfFilter), nullptr, QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty()) edit->setText(chosen);
}

// Called from the page's button callback; commands other than the three Browse buttons are
// ignored.
void OnPageCommand(QWidget* page, uint32_t command) {
    switch (command) {
    case ids::kFolderBrowse: BrowseFolder(page, ids::kFolderEdit); break;
    case ids::kAutoFolderBrowse: BrowseFolder(page, ids::kAutoFolderEdit); break;
    case ids::kPrintFileBrowse: BrowsePrintFile(page); break;
    default: break;
    }
}

// One tab page built from a template; it lives inside the tab widget.
QWidget* BuildPage(uint32_t id, QTabWidget* tabs) {
    // Without a template the page stays null, and every later use of it goes through null-checked
    // Control lookups.
    const cmlib::res::Dialog* templ = Texts().FindDialog(id);
    if (!templ) return nullptr;
    // The page exists only once it is built; its buttons find it through this.
    auto self = std::make_shared<QPointer<QWidget>>();
    // The unique_ptr is released because the tab widget, its parent and the owner of the added
    // tab, deletes it.
    QDialog* page = cmlib::ui::BuildDialog(*templ, tabs, [self](uint32_t command) {
                        if (*self) OnPageCommand(*self, command);
                    }).release();
    *self = page;
    // Qt::Widget turns the dialog from a top-level window into a plain child widget that can sit
    // in a tab.
    page->setWindowFlags(Qt::Widget);
    // The template's size becomes the floor, so the fixed-size window layout cannot shrink a page
    // below its design.
    page->setMinimumSize(page->size());
    tabs->addTab(page, QString::fromUtf8(templ->caption));
    return page;
}

// Example: format 6 is found as "TIFF" at index 3. A format 9 with extension "gif" is missing, so
// the entry "9 (.gif)" is appended and chosen. With no extension the entry is just "9".
void FillFormats(QComboBox* formats, int format, const std::string& extension) {
    for (const FormatChoice& choice : kFormats) formats->addItem(choice.text, choice.format);
    int at = formats->findData(format);
    if (at < 0) {
        // A format set by other means stays as it is.
        formats->addItem(QString::number(format) + (extension.empty() ? QString() : " (." + FromStd(extension) + ")"),
                         format);
        at = formats->count() - 1;
    }
    formats->setCurrentIndex(at);
}

// An item's data is the printer name, or an empty string for "(default printer)", so an empty
// saved printer selects that entry when a printer exists.
void FillPrinters(QComboBox* printers, const std::string& chosen) {
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    // "Default printer" means something only where a printer exists.
    if (!installed.isEmpty()) printers->addItem(Text(ids::kDefaultPrinter), QString());
    for (const QString& name : installed) printers->addItem(name, name);
    int at = printers->findData(FromStd(chosen));
    if (at < 0 && !chosen.empty()) {
        // A printer that is not there now stays chosen.
        printers->addItem(FromStd(chosen), FromStd(chosen));
        at = printers->count() - 1;
    }
    // Example: no printers and nothing chosen leaves the list empty, so the disabled "(no printer
    // installed)" entry is added. `at` is -1 and becomes index 0.
    if (printers->count() == 0) {
        printers->addItem(Text(ids::kNoPrinterInstalled), QString());
        printers->setEnabled(false);
    }
    printers->setCurrentIndex(std::max(0, at));
}

// Pages are dialogs of their own inside the window: Escape would hide a page
// and Return do nothing. Both go to the window instead, as in any dialog.
class PageKeys final : public QObject {
public:
    // Parented to the window, so it is deleted with it.
    explicit PageKeys(QDialog* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Everything but key presses keeps its normal handling.
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys with any modifier other than the keypad one are left to the page. Ctrl+Return is
        // not caught, but keypad Enter still accepts.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        switch (key->key()) {
        // Returning true consumes the key, so the page, itself a QDialog, does not reject itself
        // and vanish from its tab.
        case Qt::Key_Escape: window_->reject(); return true;
        case Qt::Key_Return:
        // accept is virtual, so this runs SettingsWindow::accept and its range check, not a plain
        // close.
        case Qt::Key_Enter: window_->accept(); return true;
        default: return false;
        }
    }

private:
    QDialog* window_;
};

// A page is null when its template was not found.
struct Pages {
    QWidget* capture = nullptr;
    QWidget* integration = nullptr;
    QWidget* autoService = nullptr;
    QWidget* remoteService = nullptr;
};

// The before snapshot and the chosen values both have this shape, so Save can hand the services
// both.
struct AllSettings {
    HookSettings hook;
    AutoServiceSettings autoService;
    RemoteServiceSettings remoteService;
};

void FillCapture(QWidget* page, const HookSettings& settings) {
    if (auto* folder = Control<QLineEdit>(page, ids::kFolderEdit)) {
        // An empty folder keeps following the export folder.
        folder->setText(FromStd(settings.folder));
        // The placeholder shows the folder a default HookSettings targets, which is what an empty
        // folder means.
        folder->setPlaceholderText(FromStd(HookSettings{}.TargetFolder()));
    }
    if (auto* formats = Control<QComboBox>(page, ids::kFormatList))
        FillFormats(formats, settings.format, std::string(FormatExtension(settings.format)));
    if (auto* destinations = Control<QComboBox>(page, ids::kDestinationList)) {
        destinations->addItem(Text(ids::kDestinationFile), uint32_t(Destination::File));
        destinations->addItem(Text(ids::kDestinationPrinter), uint32_t(Destination::Printer));
        destinations->addItem(Text(ids::kDestinationClipboard), uint32_t(Destination::Clipboard));
        // A saved destination with no entry falls back to the first entry, File.
        destinations->setCurrentIndex(std::max(0, destinations->findData(uint32_t(settings.destination))));
    }
    if (auto* printers = Control<QComboBox>(page, ids::kPrinterList)) FillPrinters(printers, settings.printer);
    if (auto* file = Control<QLineEdit>(page, ids::kPrintFileEdit)) file->setText(FromStd(settings.printFile));
}

void FillServices(const Pages& pages, const AllSettings& settings) {
    if (auto* interval = Control<QLineEdit>(pages.autoService, ids::kAutoIntervalEdit)) {
        // The validator is owned by the edit. RefuseWhatCantBeSaved checks the range again on OK.
        interval->setValidator(new QIntValidator(1, int(kMaxIntervalSeconds), interval));
        interval->setText(QString::number(settings.autoService.intervalSeconds));
    }
    if (auto* folder = Control<QLineEdit>(pages.autoService, ids::kAutoFolderEdit)) {
        // Both an unset folder and an empty one show as an empty field; Read keeps them apart.
        folder->setText(FromStd(settings.autoService.folder.value_or("")));
        folder->setPlaceholderText(FromStd(HookSettings{}.TargetFolder()));
    }
    if (auto* file = Control<QLineEdit>(pages.autoService, ids::kAutoFileEdit)) {
        file->setText(FromStd(settings.autoService.fileTemplate));
        file->setPlaceholderText(QStringLiteral("kzaut :DATE: :TIME:"));
    }
    if (auto* formats = Control<QComboBox>(pages.autoService, ids::kAutoFormatList))
        FillFormats(formats, settings.autoService.format, settings.autoService.extension);
    if (auto* port = Control<QLineEdit>(pages.remoteService, ids::kRemotePortEdit)) {
        port->setValidator(new QIntValidator(1, 65535, port));
        port->setText(QString::number(settings.remoteService.port));
    }
    if (auto* secure = Control<QCheckBox>(pages.remoteService, ids::kRemoteSecureCheck))
        secure->setChecked(settings.remoteService.secure);
}

// Must run after every page is built, since each fill looks controls up on the pages.
void Fill(const Pages& pages, const AllSettings& settings) {
    FillCapture(pages.capture, settings.hook);
    if (auto* show = Control<QCheckBox>(pages.integration, ids::kShowIconCheck))
        show->setChecked(settings.hook.showIcon);
    FillServices(pages, settings);
}

// Trims surrounding whitespace and converts to UTF-8.
std::string Trimmed(QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

// `settings` is a copy of the loaded values, so any field whose control is missing comes back
// unchanged.
AllSettings Read(const Pages& pages, AllSettings settings) {
    HookSettings& hook = settings.hook;
    if (auto* folder = Control<QLineEdit>(pages.capture, ids::kFolderEdit)) hook.folder = Trimmed(folder);
    if (auto* formats = Control<QComboBox>(pages.capture, ids::kFormatList))
        hook.format = formats->currentData().toInt();
    if (auto* destinations = Control<QComboBox>(pages.capture, ids::kDestinationList))
        hook.destination = Destination(destinations->currentData().toUInt());
    if (auto* printers = Control<QComboBox>(pages.capture, ids::kPrinterList))
        hook.printer = printers->currentData().toString().toStdString();
    if (auto* file = Control<QLineEdit>(pages.capture, ids::kPrintFileEdit)) hook.printFile = Trimmed(file);
    if (auto* show = Control<QCheckBox>(pages.integration, ids::kShowIconCheck)) hook.showIcon = show->isChecked();

    AutoServiceSettings& automatic = settings.autoService;
    if (auto* interval = Control<QLineEdit>(pages.autoService, ids::kAutoIntervalEdit))
        if (auto seconds = IntervalFromText(Trimmed(interval))) automatic.intervalSeconds = *seconds;
    if (auto* folder = Control<QLineEdit>(pages.autoService, ids::kAutoFolderEdit)) {
        const std::string text = Trimmed(folder);
        // The service knows no "~": it gets the folder itself. A value that is
        // there but empty (the temporary folder) stays unless a folder is typed.
        if (!text.empty())
            automatic.folder = ExpandHome(text);
        else if (automatic.folder && !automatic.folder->empty())
            automatic.folder.reset();
    }
    if (auto* file = Control<QLineEdit>(pages.autoService, ids::kAutoFileEdit)) automatic.fileTemplate = Trimmed(file);
    if (auto* formats = Control<QComboBox>(pages.autoService, ids::kAutoFormatList)) {
        const int format = formats->currentData().toInt();
        // The extension is rewritten only when the format changes. Otherwise an extension stored
        // for a format outside the table would be lost. Choosing format 1, for example, stores
        // "bmp".
        if (format != automatic.format) {
            automatic.format = format;
            automatic.extension = std::string(FormatExtension(format));
        }
    }
    RemoteServiceSettings& remote = settings.remoteService;
    if (auto* port = Control<QLineEdit>(pages.remoteService, ids::kRemotePortEdit))
        if (auto number = PortFromText(Trimmed(port))) remote.port = *number;
    if (auto* secure = Control<QCheckBox>(pages.remoteService, ids::kRemoteSecureCheck))
        remote.secure = secure->isChecked();
    return settings;
}

// A number that can't be saved is not dropped in silence: the window says
// so, shows the field and stays open. True when something was refused.
bool RefuseWhatCantBeSaved(const Pages& pages, QTabWidget* tabs) {
    struct Field {
        QWidget* page;
        uint32_t id;
        bool (*valid)(const std::string&);
        std::string refusal;
    };
    const Field fields[] = {
        {pages.autoService, ids::kAutoIntervalEdit,
         [](const std::string& text) { return IntervalFromText(text).has_value(); },
         FillPlaces(Texts().StringOr(ids::kIntervalRefused), {std::to_string(kMaxIntervalSeconds)})},
        {pages.remoteService, ids::kRemotePortEdit,
         [](const std::string& text) { return PortFromText(text).has_value(); }, Texts().StringOr(ids::kPortRefused)},
    };
    for (const Field& field : fields) {
        auto* edit = Control<QLineEdit>(field.page, field.id);
        // A field whose control is missing counts as valid, so it never blocks OK.
        if (!edit || field.valid(Trimmed(edit))) continue;
        tabs->setCurrentWidget(field.page);
        ReportFailure(field.refusal);
        edit->setFocus();
        edit->selectAll();
        return true;
    }
    return false;
}

// The window's OK, from its button or Return in a page, checks the numbers first.
class SettingsWindow final : public QDialog {
public:
    // Without a check set, accept closes the window as usual.
    void CheckBeforeAccepting(std::function<bool()> refuse) { refuse_ = std::move(refuse); }
    void accept() override {
        // The OK button, connected below to QDialog::accept, and PageKeys' Return both end up here
        // because the call is virtual.
        if (refuse_ && refuse_()) return;
        QDialog::accept();
    }

private:
    std::function<bool()> refuse_;
};

// The message names the HKLM key and a reason. A non-zero code gives the system's text; otherwise
// the registry's own text is used.
void ReportNotSaved(std::string_view key, const platform::registry::Error& error) {
    // The system's word for the failure: the registry's own text repeats the
    // key and names the files behind it.
    const std::string reason = error.code != 0 ? cmlib::SystemErrorText(error.code) : error.text;
    ReportFailure(FillPlaces(Texts().StringOr(ids::kSettingsNotSaved), {"HKLM\\" + std::string(key), reason}));
}

// The services' settings are the local machine's: a user may not be allowed
// to change them, which the user is told.
void Save(const AllSettings& chosen, const AllSettings& before) {
    // The user's hook settings are saved with no failure report from here.
    chosen.hook.Save();
    platform::registry::Error error;
    // `before` is passed so only changed values are written; an unchanged file template, for
    // example, is not written.
    if (!chosen.autoService.SaveChanges(before.autoService, &error)) ReportNotSaved(kAutoServiceKey, error);
    // Cleared, so the second report cannot carry the first one's code or text.
    error = {};
    if (!chosen.remoteService.SaveChanges(before.remoteService, &error)) ReportNotSaved(kRemoteServiceKey, error);
}

} // namespace

bool ShowSettings(int page, uint32_t* windowOut) {
    cmlib::ui::ApplicationModule module;
    // A window nobody can see would wait for ever.
    if (!cmlib::ui::ApplicationModule::HasDisplay()) return false;
    // One load serves as Fill's source, Read's starting point and Save's comparison base.
    const AllSettings before{HookSettings::Load(), AutoServiceSettings::Load(), RemoteServiceSettings::Load()};

    // Qt's own texts (the folder and file choosers) in the language of ours.
    QTranslator qtTexts;
    // The translator is installed only when a language code is set and a qtbase file for it loads.
    // The local QTranslator removes itself from the application when destroyed at return.
    if (const std::string& code = TextsLanguage();
        !code.empty() && qtTexts.load(QLocale(QString::fromStdString(code)), QStringLiteral("qtbase"),
                                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    SettingsWindow dialog;
    dialog.setWindowTitle(Text(ids::kSettingsCaption));
    dialog.setObjectName(QStringLiteral("kzhookSettings"));
    auto* layout = new QVBoxLayout(&dialog);
    // A property sheet keeps its size; tiling compositors (sway) then float it
    // at that size instead of stretching it over the whole output.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* tabs = new QTabWidget(&dialog);
    layout->addWidget(tabs);
    // Zero-initialised, so a page without a template stays null.
    std::array<QWidget*, kPageCount> built{};
    auto* pageKeys = new PageKeys(&dialog);
    for (size_t i = 0; i < kPages.size(); ++i)
        if ((built[i] = BuildPage(kPages[i], tabs))) built[i]->installEventFilter(pageKeys);
    // The indices follow kPages: capture, integration, automatic service, remote service.
    const Pages pages{built[0], built[1], built[2], built[3]};
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // Qt's own button texts follow no language module.
    buttons->button(QDialogButtonBox::Ok)->setText(Text(ids::kOkButton));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(ids::kCancelButton));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    Fill(pages, before);
    // The check reads pages and tabs by reference; both outlive exec.
    dialog.CheckBeforeAccepting([&] { return RefuseWhatCantBeSaved(pages, tabs); });
    // A page outside 0..3 opens the first tab; page 7, for example, shows tab 0.
    tabs->setCurrentIndex(page >= 0 && page < kPageCount ? page : 0);

    // Shown before exec so the window id can be handed out while the modal loop runs.
    dialog.show();
    if (windowOut) *windowOut = uint32_t(dialog.winId());
    int result = dialog.exec();
    // Reset once the window has closed, whichever way it closed.
    if (windowOut) *windowOut = 0;
    // Cancel or Escape saves nothing. The result is true either way, since the window was shown.
    if (result == QDialog::Accepted) Save(Read(pages, before), before);
    return true;
}

} // namespace kzhook
