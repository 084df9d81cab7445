// German language module of the integration program (kzint.de.rll).
#include "cmlib/ui/dialog_builder.h"
#include "kzint/resources/resource.h"
#include "kzint/resources/shared_resources.h"

namespace {

using namespace cmlib::res;
using namespace cmlib::ui;
namespace ids = kzint::ids;

// German strings under the same ids as the English table. The six hot key names sit at
// kHotKeyNames + 0 to 5 (140 to 145), just before the Wayland note at 146, and kHotKeysHeld's %s
// receives a list of them. A literal is split after an escape such as \xC3\xBC when a hex letter
// like 'b' follows, because a \x escape would otherwise swallow that letter.
constexpr StringEntry kStrings[] = {
    {ids::kTrayTip, "Ombra@Glass_pane/Integration"},
    {ids::kErrorCaption, "Fehler"},
    {ids::kErrorFormat, "%s"},
    {ids::kStatusCollapsed, "St&atus >>"},
    {ids::kStatusExpanded, "St&atus <<"},
    {ids::kSaveModeDefault, "Standard"},
    {ids::kSaveModeFile, "Datei "},
    {ids::kSaveModePrinter, "Drucker"},
    {ids::kSaveModeClipboard, "Zwischenablage"},
    {ids::kNoticeCaption, "Glass pane"},
    {ids::kHotKeysHeld,
     "Ein anderes Programm verwendet bereits diese Tasten: %s.\n\nGlass pane l\xC3\xA4uft ohne sie weiter. Die "
     "\xC3\xBC"
     "brigen Druck-Tasten, das Suchwerkzeug und die Einstellungen funktionieren wie gewohnt. Um mit diesen "
     "Tasten aufzunehmen, belegen Sie sie in jenem Programm mit den Aufnahmebefehlen von Glass pane, z. B. "
     "\"kzint /capture screen\" und \"kzint /capture window\" (fertige Belegungen: \"Key bindings\" in der "
     "README von Glass pane), oder geben Sie sie dort frei und starten Sie Glass pane neu."},
    {ids::kHotKeyNames + 0, "Druck"},
    {ids::kHotKeyNames + 1, "Alt+Druck"},
    {ids::kHotKeyNames + 2, "Strg+Druck"},
    {ids::kHotKeyNames + 3, "Strg+Alt+Druck"},
    {ids::kHotKeyNames + 4, "Umschalt+Druck"},
    {ids::kHotKeyNames + 5, "Umschalt+Alt+Druck"},
    {ids::kFinderWaylandNote,
     "Dies ist eine Wayland-Sitzung: Das Suchwerkzeug kann nur X11-Fenster w\xC3\xA4hlen (Programme, die \xC3\xBC"
     "ber XWayland laufen). Native Wayland-Fenster sieht es nicht. Um eines aufzunehmen, geben Sie ihm den Fokus "
     "und rufen Sie \"kzint /capture window\" \xC3\xBC"
     "ber eine Tastenbelegung auf (unter sway nimmt es das Fenster mit dem Fokus, ob nativ oder nicht)."},
};

// The tray popup: the begin and end entries bracket the items, the entry with null text is the
// separator, and the command ids are the English menu's.
constexpr MenuItem kTrayMenu[] = {
    {0, "Tray", MenuPopupBegin},
    {ids::kCommandSettings, "&Einstellungen...", 0},
    {ids::kCommandManual, "&Manuelles Glass pane...", 0},
    {0, nullptr, MenuSeparator},
    {ids::kCommandExit, "&Beenden", 0},
    {0, nullptr, MenuPopupEnd},
};

// One menu, the tray popup, registered under kTrayMenu.
constexpr Menu kMenus[] = {{ids::kTrayMenu, kTrayMenu}};

// Each control is id, class, text, x, y, width, height and flags. The German labels start at 14
// with width 58, so they still end at 72, two units left of the controls at 74, just as the
// English 30 + 42 does. The help and status texts use B and BR markup, and Save starts disabled.
constexpr DialogControl kFinderControls[] = {
    {ids::kHelpText, "LTEXT",
     "Dr\xC3\xBC"
     "cken Sie die <b>linke Maustaste</b> auf dem <br><b>\"Suchwerkzeug\"</b>, <b>ziehen</b> Sie "
     "den Zeiger auf <br>das Fenster und <b>lassen Sie die Taste dort los</b>.",
     7, 7, 200, 32, 0},
    {ids::kSaveHint, "LTEXT", "Mit <b>\"Speichern\"</b> speichern Sie ein Bildschirmfoto.", 7, 41, 200, 15, 0},
    {0, "LTEXT", "Suchwerkzeug:", 14, 65, 58, 9, 0},
    {ids::kFinderTool, "STATIC", "", 74, 61, 16, 16, 0},
    {0, "LTEXT", "Speicher&modus:", 14, 85, 58, 9, 0},
    {ids::kSaveModeList, "COMBOBOX", "", 74, 83, 68, 108, 0},
    {ids::kStatusTopMarker, "STATIC", "", 9, 105, 198, 1, 0},
    {ids::kStatusText, "LTEXT", "<b>Status:</b> <br>Bitte w\xC3\xA4hlen Sie ein Fenster.", 7, 109, 200, 77, 0},
    {ids::kStatusBottomMarker, "STATIC", "", 0, 191, 214, 1, 0},
    {ids::kStatusToggle, "BUTTON", "St&atus >>", 7, 198, 50, 14, 0},
    {ids::kSaveButton, "DEFPUSHBUTTON", "&Speichern", 100, 198, 50, 14, kControlDisabled},
    {ids::kCloseButton, "BUTTON",
     "Sch&lie\xC3\x9F"
     "en",
     157, 198, 50, 14, 0},
};

// The main dialog is 70 by 19 with no controls; the finder dialog is 214 wide, the full width the
// bottom status marker spans from 0.
constexpr Dialog kDialogs[] = {
    {ids::kMainDialog, "kzint", "MS Shell Dlg", 8, 70, 19, kDialogPopup | kDialogCaption | kDialogSystemMenu, {}},
    {ids::kFinderDialog, "Manuelles Glass pane", "MS Shell Dlg", 8, 214, 219,
     kDialogPopup | kDialogCaption | kDialogSystemMenu | kDialogModalFrame, kFinderControls},
};

} // namespace

// Exported by C name with default visibility so the module's table can be found by symbol. The
// table is built once on the first call, and the returned pointer stays valid for the program's
// life.
extern "C" __attribute__((visibility("default"))) const ResourceTable* glasspane_resource_table() {
    static const ResourceTable table = kzint::res::MakeTable(kStrings, kMenus, kDialogs);
    return &table;
}
