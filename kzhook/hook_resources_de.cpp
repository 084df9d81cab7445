// German language module of the capture component (libkzhook.de.rll).
#include "cmlib/env/resources.h"
#include "kzhook/hook_resources.h"

namespace {

using namespace cmlib::res;
namespace ids = kzhook::ids;

// Each entry pairs an id from hook_resources.h with its UTF-8 text. Every placeholder is %s, so
// callers pass already formatted text, and a translation must keep the number and order of the %s
// given beside each id. A literal is split after a \x escape when the next letter is a hex digit,
// since the escape would otherwise absorb that letter.
constexpr StringEntry kStrings[] = {
    {ids::kCaption, "Glass pane"},
    {ids::kNoPrinter,
     "Es ist kein Drucker verf\xC3\xBC"
     "gbar.\nW\xC3\xA4hlen Sie in den Einstellungen einen Drucker oder eine Druckdatei."},
    {ids::kSettingsCaption, "Glass pane Einstellungen"},
    {ids::kDefaultPrinter, "(Standarddrucker)"},
    {ids::kDestinationFile, "Datei"},
    {ids::kDestinationPrinter, "Drucker"},
    {ids::kSaveFailed, "Das Bildschirmfoto konnte nicht in %s gespeichert werden.\n%s"},
    {ids::kOkButton, "OK"},
    {ids::kCancelButton, "Abbrechen"},
    {ids::kNoPrinterInstalled, "(kein Drucker installiert)"},
    {ids::kDestinationClipboard, "Zwischenablage"},
    {ids::kPrintFileFailed, "Das Bildschirmfoto konnte nicht in die Datei %s gedruckt werden.\n%s"},
    {ids::kWindowGone,
     "Das Fenster 0x%s wurde geschlossen, nachdem es gew\xC3\xA4hlt wurde; es wurde nichts "
     "gespeichert.\nW\xC3\xA4hlen Sie erneut ein Fenster."},
    {ids::kCaptureFailed, "Der Bildschirm konnte nicht aufgenommen werden.\n%s"},
    {ids::kSavedTitle, "Bildschirmfoto gespeichert"},
    {ids::kSavedText, "%s"},
    {ids::kPrintedTitle, "Bildschirmfoto gedruckt"},
    {ids::kPrintedText, "An den Drucker %s gesendet."},
    {ids::kPrintedToFileText, "Gedruckt in %s"},
    {ids::kCopiedTitle, "Bildschirmfoto kopiert"},
    {ids::kCopiedText, "Das Bild (%s Pixel) liegt in der Zwischenablage."},
    {ids::kChooseFolder, "Ordner f\xC3\xBCr Bildschirmfotos w\xC3\xA4hlen"},
    {ids::kChoosePrintFile, "Druckdatei w\xC3\xA4hlen"},
    {ids::kPdfFilter, "PDF-Dateien (*.pdf)"},
    {ids::kSettingsNotSaved,
     "Die Einstellungen konnten nicht im Registrierungsschl\xC3\xBCssel\n%s\ngespeichert werden.\n%s"},
    {ids::kIntervalRefused, "Der Abstand muss eine ganze Zahl von Sekunden von 1 bis %s sein."},
    {ids::kPortRefused, "Der Port muss eine ganze Zahl von 1 bis 65535 sein."},
};

// Controls of the capture page. Labels use id 0 because no code looks them up. Each browse button
// starts at x 186 and is 59 wide, so it ends at 245, leaving a right margin of 7 on the 252-wide
// page, the same as the left margin of 7.
constexpr DialogControl kCaptureControls[] = {
    {0, "LTEXT", "Ordner f\xC3\xBCr Fotos:", 7, 9, 85, 9, 0},
    {ids::kFolderEdit, "EDITTEXT", "", 95, 7, 88, 12, 0},
    {ids::kFolderBrowse, "PUSHBUTTON", "&Durchsuchen...", 186, 6, 59, 14, 0},
    {0, "LTEXT", "Bildformat:", 7, 27, 85, 9, 0},
    {ids::kFormatList, "COMBOBOX", "", 95, 25, 70, 12, 0},
    {0, "LTEXT", "Standardziel:", 7, 45, 85, 9, 0},
    {ids::kDestinationList, "COMBOBOX", "", 95, 43, 70, 12, 0},
    {0, "LTEXT", "Drucker:", 7, 63, 85, 9, 0},
    {ids::kPrinterList, "COMBOBOX", "", 95, 61, 150, 12, 0},
    {0, "LTEXT", "In Datei drucken (PDF):", 7, 81, 85, 9, 0},
    {ids::kPrintFileEdit, "EDITTEXT", "", 95, 79, 88, 12, 0},
    {ids::kPrintFileBrowse, "PUSHBUTTON", "Du&rchsuchen...", 186, 78, 59, 14, 0},
};

// The second label is 40 high because its text spans several lines. It describes the modifier
// meanings that the hot key code applies: Alt for the active window, Ctrl for a file, Shift for
// the printer.
constexpr DialogControl kIntegrationControls[] = {
    {ids::kShowIconCheck, "CHECKBOX", "kzint-Symbol im Infobereich anzeigen", 7, 9, 238, 10, 0},
    {0, "LTEXT",
     "Druck speichert den Bildschirm, Alt+Druck das aktive Fenster. Mit Strg geht das Bild in eine Datei, mit "
     "Umschalt an den Drucker; ohne beide an das Standardziel.",
     7, 27, 238, 40, 0},
};

// Automatic service page. The final note is 18 high, which gives room for two wrapped lines.
constexpr DialogControl kAutoServiceControls[] = {
    {0, "LTEXT", "Intervall (Sekunden):", 7, 9, 85, 9, 0},
    {ids::kAutoIntervalEdit, "EDITTEXT", "", 95, 7, 50, 12, 0},
    {0, "LTEXT", "Ordner:", 7, 27, 85, 9, 0},
    {ids::kAutoFolderEdit, "EDITTEXT", "", 95, 25, 88, 12, 0},
    {ids::kAutoFolderBrowse, "PUSHBUTTON", "&Durchsuchen...", 186, 24, 59, 14, 0},
    {0, "LTEXT", "Dateiname:", 7, 45, 85, 9, 0},
    {ids::kAutoFileEdit, "EDITTEXT", "", 95, 43, 150, 12, 0},
    {0, "LTEXT", "Bildformat:", 7, 63, 85, 9, 0},
    {ids::kAutoFormatList, "COMBOBOX", "", 95, 61, 70, 12, 0},
    {0, "LTEXT",
     ":DATE: und :TIME: im Dateinamen werden zu Datum und Uhrzeit jedes Bildes. Ein laufender Dienst "
     "\xC3\xBC"
     "bernimmt die \xC3\x84nderungen sofort.",
     7, 79, 238, 18, 0},
};

// Remote service page. The port edit has the same width of 50 as the interval edit on the previous
// page.
constexpr DialogControl kRemoteServiceControls[] = {
    {0, "LTEXT", "Port:", 7, 9, 85, 9, 0},
    {ids::kRemotePortEdit, "EDITTEXT", "", 95, 7, 50, 12, 0},
    {ids::kRemoteSecureCheck, "CHECKBOX", "HTTPS mit Client-Zertifikaten", 95, 25, 150, 10, 0},
    {0, "LTEXT",
     "Port und HTTPS gelten ab dem n\xC3\xA4"
     "chsten Start des Ferndienstes; ein laufender Dienst beh\xC3\xA4lt "
     "seinen Port bis dahin.",
     7, 45, 238, 18, 0},
};

// The order follows kCapturePage through kRemoteServicePage, matching pages 0 to 3 of
// kzSettingsEx. Every page has the same font, size 8 and 252 by 100 extent, so the pages line up
// with one another.
constexpr Dialog kDialogs[] = {
    {ids::kCapturePage, "Aufnahme", "MS Shell Dlg", 8, 252, 100, 0, kCaptureControls},
    {ids::kIntegrationPage, "Integration", "MS Shell Dlg", 8, 252, 100, 0, kIntegrationControls},
    {ids::kAutoServicePage, "Automatischer Dienst", "MS Shell Dlg", 8, 252, 100, 0, kAutoServiceControls},
    {ids::kRemoteServicePage, "Ferndienst", "MS Shell Dlg", 8, 252, 100, 0, kRemoteServiceControls},
};

} // namespace

// Exported with C linkage and default visibility so that the loader of the language module can
// find it by name. The function-local static is built once, and the returned pointer stays valid
// for as long as the module is loaded. Only the string and dialog slots are filled.
extern "C" __attribute__((visibility("default"))) const ResourceTable* glasspane_resource_table() {
    static const ResourceTable table{kStrings, {}, kDialogs, {}, {}, {}};
    return &table;
}
