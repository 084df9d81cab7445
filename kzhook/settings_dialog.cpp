#include "kzhook/settings_dialog.h"
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/dialog_builder.h"
#include "kzhook/hook_resources.h"
#include "kzhook/hook_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kzhook {

namespace {

struct FormatChoice {
    int format;
    const char* text;
};
constexpr FormatChoice kFormats[] = {{4, "PNG"}, {3, "JPEG"}, {1, "BMP"}, {6, "TIFF"}};

QString Text(uint32_t id) {
    return QString::fromUtf8(Texts().StringOr(id).c_str());
}

template <typename T>
T* Control(QWidget* page, uint32_t id) {
    return qobject_cast<T*>(cmlib::ui::FindControl(page, id));
}

// One tab page built from a template; it lives inside the tab widget.
QWidget* BuildPage(uint32_t id, QTabWidget* tabs) {
    const cmlib::res::Dialog* templ = Texts().FindDialog(id);
    if (!templ) return nullptr;
    QDialog* page = cmlib::ui::BuildDialog(*templ, tabs).release();
    page->setWindowFlags(Qt::Widget);
    page->setMinimumSize(page->size());
    tabs->addTab(page, QString::fromUtf8(templ->caption));
    return page;
}

void Fill(QWidget* capture, QWidget* integration, const HookSettings& settings) {
    if (auto* folder = Control<QLineEdit>(capture, ids::kFolderEdit))
    {
        // An empty folder keeps following the export folder.
        folder->setText(QString::fromStdString(settings.folder));
        folder->setPlaceholderText(QString::fromStdString(settings.TargetFolder()));
    }
    if (auto* formats = Control<QComboBox>(capture, ids::kFormatList)) {
        for (const FormatChoice& choice : kFormats) formats->addItem(choice.text, choice.format);
        formats->setCurrentIndex(std::max(0, formats->findData(settings.format)));
    }
    if (auto* destinations = Control<QComboBox>(capture, ids::kDestinationList)) {
        destinations->addItem(Text(ids::kDestinationFile));
        destinations->addItem(Text(ids::kDestinationPrinter));
        destinations->setCurrentIndex(settings.destination == Destination::Printer ? 1 : 0);
    }
    if (auto* printers = Control<QComboBox>(capture, ids::kPrinterList)) {
        printers->addItem(Text(ids::kDefaultPrinter), QString());
        for (const QString& name : QPrinterInfo::availablePrinterNames()) printers->addItem(name, name);
        int at = printers->findData(QString::fromStdString(settings.printer));
        if (at < 0 && !settings.printer.empty()) {
            // A printer that is not there now stays chosen.
            printers->addItem(QString::fromStdString(settings.printer), QString::fromStdString(settings.printer));
            at = printers->count() - 1;
        }
        printers->setCurrentIndex(std::max(0, at));
    }
    if (auto* file = Control<QLineEdit>(capture, ids::kPrintFileEdit))
        file->setText(QString::fromStdString(settings.printFile));
    if (auto* show = Control<QCheckBox>(integration, ids::kShowIconCheck)) show->setChecked(settings.showIcon);
}

HookSettings Read(QWidget* capture, QWidget* integration, HookSettings settings) {
    if (auto* folder = Control<QLineEdit>(capture, ids::kFolderEdit)) settings.folder = folder->text().trimmed().toStdString();
    if (auto* formats = Control<QComboBox>(capture, ids::kFormatList)) settings.format = formats->currentData().toInt();
    if (auto* destinations = Control<QComboBox>(capture, ids::kDestinationList))
        settings.destination = destinations->currentIndex() == 1 ? Destination::Printer : Destination::File;
    if (auto* printers = Control<QComboBox>(capture, ids::kPrinterList))
        settings.printer = printers->currentData().toString().toStdString();
    if (auto* file = Control<QLineEdit>(capture, ids::kPrintFileEdit))
        settings.printFile = file->text().trimmed().toStdString();
    if (auto* show = Control<QCheckBox>(integration, ids::kShowIconCheck)) settings.showIcon = show->isChecked();
    return settings;
}

} // namespace

bool ShowSettings(int page, uint32_t* windowOut) {
    cmlib::ui::ApplicationModule module;
    // A window nobody can see would wait for ever.
    if (!cmlib::ui::ApplicationModule::HasDisplay()) return false;
    HookSettings settings = HookSettings::Load();

    QDialog dialog;
    dialog.setWindowTitle(Text(ids::kSettingsCaption));
    dialog.setObjectName(QStringLiteral("kzhookSettings"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* tabs = new QTabWidget(&dialog);
    layout->addWidget(tabs);
    QWidget* capture = BuildPage(ids::kCapturePage, tabs);
    QWidget* integration = BuildPage(ids::kIntegrationPage, tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // Qt's own button texts follow no language module.
    buttons->button(QDialogButtonBox::Ok)->setText(Text(ids::kOkButton));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(ids::kCancelButton));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    Fill(capture, integration, settings);
    tabs->setCurrentIndex(page >= 0 && page < kPageCount ? page : 0);

    dialog.show();
    if (windowOut) *windowOut = uint32_t(dialog.winId());
    int result = dialog.exec();
    if (windowOut) *windowOut = 0;
    if (result == QDialog::Accepted) Read(capture, integration, settings).Save();
    return true;
}

} // namespace kzhook
