// German language module of the environment check library (libenvprobe.de.rll):
// the texts of its dialogs and of what it shows beside them. The icons stay
// the library's own.
#include "cmlib/env/resources.h"
#include "envprobe/download_links.h"
#include "envprobe/resource.h"

namespace {

using cmlib::res::DialogControl;
using envprobe::kDialogStyle;

// Same ids, control kinds and positions as the library's own templates, so DoModal finds
// IDC_MESSAGE, IDC_LINK and IDC_CLOSE unchanged and only the words differ. The button text is
// split into two literals so the hex escape ends before the following letters, which are hex
// digits too.
constexpr DialogControl kMdacControls[] = {
    {IDC_CLOSE, "PUSHBUTTON",
     "Schlie\xC3\x9F"
     "en",
     176, 114, 50, 14, 0},
    {IDC_MESSAGE, "LTEXT",
     "Die Komponente Microsoft Data Access Components %s wurde auf diesem Rechner nicht gefunden.", 42, 7, 184, 19, 0},
    {0, "LTEXT", "Bitte laden Sie die neueste Version der Microsoft Data Access Components hier herunter:", 42, 35, 184,
     16, 0},
    {IDC_LINK, "LTEXT", envprobe::kMdacDownload, 42, 55, 148, 8, 0},
    {0, "LTEXT", "HINWEIS: Empfohlen wird MDAC 2.8 oder h\xC3\xB6her.", 42, 76, 184, 22, 0},
    {0, "ICON", "107", 7, 7, 21, 20, 0},
    {0, "ICON", "129", 32, 76, 8, 8, 0},
};

// Laid out like kMdacControls; the ICON entries name ids 108 and 129 as text, and the table below
// lists no icons for them to come from.
constexpr DialogControl kIeControls[] = {
    {IDC_CLOSE, "PUSHBUTTON",
     "Schlie\xC3\x9F"
     "en",
     176, 114, 50, 14, 0},
    {IDC_MESSAGE, "LTEXT", "Die Komponente Microsoft Internet Explorer %s wurde auf diesem Rechner nicht gefunden.", 42,
     7, 184, 19, 0},
    {0, "LTEXT", "Bitte laden Sie die neueste Version des Microsoft Internet Explorer hier herunter:", 42, 35, 184, 16,
     0},
    {IDC_LINK, "LTEXT", envprobe::kIeDownload, 42, 55, 148, 8, 0},
    {0, "LTEXT", "HINWEIS: Empfohlen wird IE 6.0 SP1 oder h\xC3\xB6her.", 42, 76, 184, 22, 0},
    {0, "ICON", "108", 7, 7, 21, 20, 0},
    {0, "ICON", "129", 32, 76, 8, 8, 0},
};

// Keyed by IDD_MDAC and IDD_IE; DoModal looks here through Texts() first and falls back to the
// library's own template only when a language module lacks one.
constexpr cmlib::res::Dialog kDialogs[] = {
    {IDD_MDAC, "Microsoft Data Access Components", "MS Shell Dlg", 8, 233, 135, kDialogStyle, kMdacControls},
    {IDD_IE, "Microsoft Internet Explorer", "MS Shell Dlg", 8, 233, 135, kDialogStyle, kIeControls},
};

// Read by OpenLink through Texts().StringOr, which replaces the single %s with the address. The
// break before "ffnet" again stops the escape from taking the following letters as hex digits.
constexpr cmlib::res::StringEntry kStrings[] = {
    {IDS_NO_BROWSER,
     "F\xC3\xBCr diese Adresse konnte kein Webbrowser ge\xC3\xB6"
     "ffnet werden:\n%s\n\nKopieren Sie "
     "die Adresse selbst in einen Browser."},
    {IDS_NO_BROWSER_SET,
     "F\xC3\xBCr diese Adresse ist kein Webbrowser eingerichtet:\n%s\n\nRichten Sie einen Webbrowser f\xC3\xBCr "
     "Ihre Arbeitsumgebung ein, oder kopieren Sie die Adresse selbst in einen Browser."},
};

} // namespace

// Exported so a loaded language module can hand over its tables; the function-local static is
// built on the first call and outlives every caller.
extern "C" __attribute__((visibility("default"))) const cmlib::res::ResourceTable* glasspane_resource_table() {
    // The fourth slot, which holds the icons in the library's own table, stays empty here.
    static const cmlib::res::ResourceTable table{kStrings, {}, kDialogs, {}, {}, {}};
    return &table;
}
