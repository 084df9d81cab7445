#include "kzhook/hook_resources.h"
#include "cmlib/env/language_manager.h"
#include "kzhook/capture.h"
#include "platform/process.h"

namespace kzhook {

namespace {

using namespace cmlib::res;

constexpr StringEntry kStrings[] = {
    {ids::kCaption, "Glass pane"},
    {ids::kNoPrinter, "No printer is available. Choose a printer or a print file in the settings."},
    {ids::kSettingsCaption, "Glass pane settings"},
    {ids::kDefaultPrinter, "(default printer)"},
    {ids::kDestinationFile, "File"},
    {ids::kDestinationPrinter, "Printer"},
    {ids::kSaveFailed, "The screenshot could not be saved in %s.\n%s"},
    {ids::kOkButton, "OK"},
    {ids::kCancelButton, "Cancel"},
};

constexpr DialogControl kCaptureControls[] = {
    {0, "LTEXT", "Screenshot folder:", 7, 9, 85, 9, 0},
    {ids::kFolderEdit, "EDITTEXT", "", 95, 7, 150, 12, 0},
    {0, "LTEXT", "Image format:", 7, 27, 85, 9, 0},
    {ids::kFormatList, "COMBOBOX", "", 95, 25, 70, 12, 0},
    {0, "LTEXT", "Default destination:", 7, 45, 85, 9, 0},
    {ids::kDestinationList, "COMBOBOX", "", 95, 43, 70, 12, 0},
    {0, "LTEXT", "Printer:", 7, 63, 85, 9, 0},
    {ids::kPrinterList, "COMBOBOX", "", 95, 61, 150, 12, 0},
    {0, "LTEXT", "Print to file (PDF):", 7, 81, 85, 9, 0},
    {ids::kPrintFileEdit, "EDITTEXT", "", 95, 79, 150, 12, 0},
};

constexpr DialogControl kIntegrationControls[] = {
    {ids::kShowIconCheck, "CHECKBOX", "Show the kzint icon in the notification area", 7, 9, 238, 10, 0},
    {0, "LTEXT",
     "Print saves the screen, Alt+Print the active window. With Ctrl the picture goes to a file, with Shift "
     "to the printer; without either, to the default destination.",
     7, 27, 238, 40, 0},
};

constexpr Dialog kDialogs[] = {
    {ids::kCapturePage, "Capture", "MS Shell Dlg", 8, 252, 100, 0, kCaptureControls},
    {ids::kIntegrationPage, "Integration", "MS Shell Dlg", 8, 252, 100, 0, kIntegrationControls},
};

} // namespace

const ResourceModule& OwnModule() {
    static const ResourceTable table{kStrings, {}, kDialogs, {}, {}, {}};
    static const ResourceModule own(platform::ModulePathOf(reinterpret_cast<const void*>(&CaptureWindow)), &table);
    return own;
}

const ResourceModule& Texts() {
    static const ResourceModule chosen = [] {
        cmlib::LanguageManager language;
        auto module = language.LoadResourceModule(OwnModule());
        return module ? *module : OwnModule();
    }();
    return chosen;
}

} // namespace kzhook
