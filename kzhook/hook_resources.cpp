/*
 * Holds the component's built-in English resources, its strings and four settings dialog pages,
 * and chooses the text module used at run time. OwnModule ties that table to the library file that
 * contains CaptureWindow. Chosen asks the language manager once per process for a module matching
 * it. It keeps the own module, with an empty language code, unless a separately loaded library
 * came back. Texts and TextsLanguage both read that single choice.
 */
#include "kzhook/hook_resources.h"
#include "cmlib/env/language_manager.h"
#include "kzhook/capture.h"
#include "platform/process.h"

namespace kzhook {

namespace {

using namespace cmlib::res;

// Texts with %s take their values in order of appearance; every placeholder is %s, even where a
// number such as the interval limit or the pixel size fills it.
constexpr StringEntry kStrings[] = {
    {ids::kCaption, "Glass pane"},
    {ids::kNoPrinter, "No printer is available.\nChoose a printer or a print file in the settings."},
    {ids::kSettingsCaption, "Glass pane settings"},
    {ids::kDefaultPrinter, "(default printer)"},
    {ids::kDestinationFile, "File"},
    {ids::kDestinationPrinter, "Printer"},
    {ids::kSaveFailed, "The screenshot could not be saved in %s.\n%s"},
    {ids::kOkButton, "OK"},
    {ids::kCancelButton, "Cancel"},
    {ids::kNoPrinterInstalled, "(no printer installed)"},
    {ids::kDestinationClipboard, "Clipboard"},
    {ids::kPrintFileFailed, "The screenshot could not be printed into the file %s.\n%s"},
    {ids::kWindowGone,
     "The window 0x%s has been closed since it was picked, so nothing was saved.\nPick a window "
     "again."},
    {ids::kCaptureFailed, "The screen could not be captured.\n%s"},
    {ids::kSavedTitle, "Screenshot saved"},
    {ids::kSavedText, "%s"},
    {ids::kPrintedTitle, "Screenshot printed"},
    {ids::kPrintedText, "Sent to the printer %s."},
    {ids::kPrintedToFileText, "Printed into %s"},
    {ids::kCopiedTitle, "Screenshot copied"},
    {ids::kCopiedText, "The picture (%s pixels) is on the clipboard."},
    {ids::kChooseFolder, "Choose a folder for screenshots"},
    {ids::kChoosePrintFile, "Choose the print file"},
    {ids::kPdfFilter, "PDF files (*.pdf)"},
    {ids::kSettingsNotSaved, "The settings could not be saved in the registry key\n%s.\n%s"},
    {ids::kIntervalRefused, "The interval must be a whole number of seconds from 1 to %s."},
    {ids::kPortRefused, "The port must be a whole number from 1 to 65535."},
};

// Each control gives an id (0 for labels never addressed), a control class, its text, then x, y,
// width and height, and a last field that is 0 throughout. The & marks an access key, so the two
// Browse buttons on this page use different letters.
constexpr DialogControl kCaptureControls[] = {
    {0, "LTEXT", "Screenshot folder:", 7, 9, 85, 9, 0},
    {ids::kFolderEdit, "EDITTEXT", "", 95, 7, 102, 12, 0},
    {ids::kFolderBrowse, "PUSHBUTTON", "&Browse...", 200, 6, 45, 14, 0},
    {0, "LTEXT", "Image format:", 7, 27, 85, 9, 0},
    {ids::kFormatList, "COMBOBOX", "", 95, 25, 70, 12, 0},
    {0, "LTEXT", "Default destination:", 7, 45, 85, 9, 0},
    {ids::kDestinationList, "COMBOBOX", "", 95, 43, 70, 12, 0},
    {0, "LTEXT", "Printer:", 7, 63, 85, 9, 0},
    {ids::kPrinterList, "COMBOBOX", "", 95, 61, 150, 12, 0},
    {0, "LTEXT", "Print to file (PDF):", 7, 81, 85, 9, 0},
    {ids::kPrintFileEdit, "EDITTEXT", "", 95, 79, 102, 12, 0},
    {ids::kPrintFileBrowse, "PUSHBUTTON", "B&rowse...", 200, 78, 45, 14, 0},
};

// One check box and a fixed text that explains the hot keys; only the check box has an id.
constexpr DialogControl kIntegrationControls[] = {
    {ids::kShowIconCheck, "CHECKBOX", "Show the kzint icon in the notification area", 7, 9, 238, 10, 0},
    {0, "LTEXT",
     "Print saves the screen, Alt+Print the active window. With Ctrl the picture goes to a file, with Shift "
     "to the printer; without either, to the default destination.",
     7, 27, 238, 40, 0},
};

// The closing text explains the :DATE: and :TIME: placeholders that the file-name field accepts.
constexpr DialogControl kAutoServiceControls[] = {
    {0, "LTEXT", "Interval (seconds):", 7, 9, 85, 9, 0},
    {ids::kAutoIntervalEdit, "EDITTEXT", "", 95, 7, 50, 12, 0},
    {0, "LTEXT", "Folder:", 7, 27, 85, 9, 0},
    {ids::kAutoFolderEdit, "EDITTEXT", "", 95, 25, 102, 12, 0},
    {ids::kAutoFolderBrowse, "PUSHBUTTON", "&Browse...", 200, 24, 45, 14, 0},
    {0, "LTEXT", "File name:", 7, 45, 85, 9, 0},
    {ids::kAutoFileEdit, "EDITTEXT", "", 95, 43, 150, 12, 0},
    {0, "LTEXT", "Image format:", 7, 63, 85, 9, 0},
    {ids::kAutoFormatList, "COMBOBOX", "", 95, 61, 70, 12, 0},
    {0, "LTEXT",
     ":DATE: and :TIME: in the file name become the date and time of each picture. A running service takes "
     "the changes at once.",
     7, 79, 238, 18, 0},
};

// The port edit and the HTTPS check box share the column of the other pages' input fields.
constexpr DialogControl kRemoteServiceControls[] = {
    {0, "LTEXT", "Port:", 7, 9, 85, 9, 0},
    {ids::kRemotePortEdit, "EDITTEXT", "", 95, 7, 50, 12, 0},
    {ids::kRemoteSecureCheck, "CHECKBOX", "HTTPS with client certificates", 95, 25, 150, 10, 0},
    {0, "LTEXT",
     "Port and HTTPS apply at the next start of the remote service; a running service keeps its port until "
     "then.",
     7, 45, 238, 18, 0},
};

// Each page gives its id, its tab title, a font name and size, a width of 252 and a height of 100
// shared by all four pages, a field left 0, and its controls.
constexpr Dialog kDialogs[] = {
    {ids::kCapturePage, "Capture", "MS Shell Dlg", 8, 252, 100, 0, kCaptureControls},
    {ids::kIntegrationPage, "Integration", "MS Shell Dlg", 8, 252, 100, 0, kIntegrationControls},
    {ids::kAutoServicePage, "Automatic service", "MS Shell Dlg", 8, 252, 100, 0, kAutoServiceControls},
    {ids::kRemoteServicePage, "Remote service", "MS Shell Dlg", 8, 252, 100, 0, kRemoteServiceControls},
};

} // namespace

// Both statics are built on first call. The module path is taken from the address of
// CaptureWindow, a function in this library, so it names the library file rather than the host
// program.
const ResourceModule& OwnModule() {
    static const ResourceTable table{kStrings, {}, kDialogs, {}, {}, {}};
    static const ResourceModule own(platform::ModulePathOf(reinterpret_cast<const void*>(&CaptureWindow)), &table);
    return own;
}

namespace {

// The module whose texts are used, with its language code, which stays empty for the built-in
// English.
struct ChosenTexts {
    ResourceModule module;
    std::string language;
};

const ChosenTexts& Chosen() {
    // Chosen once per process, so a later change of language takes effect only in a new process.
    static const ChosenTexts chosen = [] {
        cmlib::LanguageManager language;
        auto module = language.LoadResourceModule(OwnModule());
        // No module, or one that is not a separately loaded library, falls back to the own module.
        if (!module || !module->IsLoadedLibrary()) return ChosenTexts{OwnModule(), {}};
        return ChosenTexts{*module, language.LanguageCode};
    }();
    return chosen;
}

} // namespace

// Every caller gets the same module, whichever one Chosen settled on.
const ResourceModule& Texts() { return Chosen().module; }

// Empty when the built-in English texts are in use.
const std::string& TextsLanguage() { return Chosen().language; }

} // namespace kzhook
