// German language module of the capture component (libkzhook.de.rll).
#include "cmlib/env/resources.h"
#include "kzhook/hook_resources.h"

namespace {

using namespace cmlib::res;
namespace ids = kzhook::ids;

constexpr StringEntry kStrings[] = {
    {ids::kCaption, "Glass pane"},
    {ids::kNoPrinter,
     "Es ist kein Drucker verf\xC3\xBC""gbar. W\xC3\xA4hlen Sie in den Einstellungen einen Drucker oder eine Druckdatei."},
    {ids::kSettingsCaption, "Glass pane Einstellungen"},
    {ids::kDefaultPrinter, "(Standarddrucker)"},
    {ids::kDestinationFile, "Datei"},
    {ids::kDestinationPrinter, "Drucker"},
    {ids::kSaveFailed, "Das Bildschirmfoto konnte nicht in %s gespeichert werden.\n%s"},
    {ids::kOkButton, "OK"},
    {ids::kCancelButton, "Abbrechen"},
};

constexpr DialogControl kCaptureControls[] = {
    {0, "LTEXT", "Ordner f\xC3\xBCr Fotos:", 7, 9, 85, 9, 0},
    {ids::kFolderEdit, "EDITTEXT", "", 95, 7, 150, 12, 0},
    {0, "LTEXT", "Bildformat:", 7, 27, 85, 9, 0},
    {ids::kFormatList, "COMBOBOX", "", 95, 25, 70, 12, 0},
    {0, "LTEXT", "Standardziel:", 7, 45, 85, 9, 0},
    {ids::kDestinationList, "COMBOBOX", "", 95, 43, 70, 12, 0},
    {0, "LTEXT", "Drucker:", 7, 63, 85, 9, 0},
    {ids::kPrinterList, "COMBOBOX", "", 95, 61, 150, 12, 0},
    {0, "LTEXT", "In Datei drucken (PDF):", 7, 81, 85, 9, 0},
    {ids::kPrintFileEdit, "EDITTEXT", "", 95, 79, 150, 12, 0},
};

constexpr DialogControl kIntegrationControls[] = {
    {ids::kShowIconCheck, "CHECKBOX", "kzint-Symbol im Infobereich anzeigen", 7, 9, 238, 10, 0},
    {0, "LTEXT",
     "Druck speichert den Bildschirm, Alt+Druck das aktive Fenster. Mit Strg geht das Bild in eine Datei, mit "
     "Umschalt an den Drucker; ohne beide an das Standardziel.",
     7, 27, 238, 40, 0},
};

constexpr Dialog kDialogs[] = {
    {ids::kCapturePage, "Aufnahme", "MS Shell Dlg", 8, 252, 100, 0, kCaptureControls},
    {ids::kIntegrationPage, "Integration", "MS Shell Dlg", 8, 252, 100, 0, kIntegrationControls},
};

} // namespace

extern "C" __attribute__((visibility("default"))) const ResourceTable* glasspane_resource_table() {
    static const ResourceTable table{kStrings, {}, kDialogs, {}, {}, {}};
    return &table;
}
