/*
 * Builds the English resource table: strings, the tray menu and two dialogs, all keyed by the ids
 * in resource.h. OwnTable makes it once from the three arrays with MakeTable and returns the same
 * table on every call, the same way a language module's exported function builds its own.
 */
#include "kzint/resources/kzint_resources.h"
#include "cmlib/ui/dialog_builder.h"
#include "kzint/resources/resource.h"
#include "kzint/resources/shared_resources.h"

namespace kzint::res {

namespace {

using namespace cmlib::res;
using namespace cmlib::ui;

// English texts under the shared ids. The hot key names keep the order of kHotKeyNames + 0 to 5,
// and kHotKeysHeld's %s takes the list of those names.
constexpr StringEntry kStrings[] = {
    {ids::kTrayTip, "Ombra@Glass_pane/Integration"},
    {ids::kErrorCaption, "Error"},
    {ids::kErrorFormat, "%s"},
    {ids::kStatusCollapsed, "St&atus >>"},
    {ids::kStatusExpanded, "St&atus <<"},
    {ids::kSaveModeDefault, "Default"},
    {ids::kSaveModeFile, "File "},
    {ids::kSaveModePrinter, "Printer"},
    {ids::kSaveModeClipboard, "Clipboard"},
    {ids::kNoticeCaption, "Glass pane"},
    {ids::kHotKeysHeld,
     "Another program already uses these keys: %s.\n\nGlass pane runs without them. The other Print keys, the "
     "finder and the settings work as usual. To capture with these keys, bind them in that program to Glass "
     "pane's capture actions, e.g. \"kzint /capture screen\" and \"kzint /capture window\" (ready-made "
     "bindings: \"Key bindings\" in Glass pane's README), or free them there and start Glass pane again."},
    {ids::kHotKeyNames + 0, "Print"},
    {ids::kHotKeyNames + 1, "Alt+Print"},
    {ids::kHotKeyNames + 2, "Ctrl+Print"},
    {ids::kHotKeyNames + 3, "Ctrl+Alt+Print"},
    {ids::kHotKeyNames + 4, "Shift+Print"},
    {ids::kHotKeyNames + 5, "Shift+Alt+Print"},
    {ids::kFinderWaylandNote,
     "This is a Wayland session: the finder can pick only X11 windows (programs that run through XWayland). "
     "Native Wayland windows are invisible to it. To capture one, focus it and run \"kzint /capture window\" "
     "from a key binding (on sway it takes the focused window, native or not)."},
};

// The tray popup lies between the begin and end entries, with a separator before Exit.
constexpr MenuItem kTrayMenu[] = {
    {0, "Tray", MenuPopupBegin},
    {ids::kCommandSettings, "&Settings...", 0},
    {ids::kCommandManual, "&Manual Glass pane...", 0},
    {0, nullptr, MenuSeparator},
    {ids::kCommandExit, "&Exit", 0},
    {0, nullptr, MenuPopupEnd},
};

constexpr Menu kMenus[] = {{ids::kTrayMenu, kTrayMenu}};

// The labels end at 72 (30 + 42), just left of the finder tool and save-mode list at 74. The
// status text runs from y 109 to 186, between the top marker at 105 and the bottom marker at 191.
// Save starts disabled.
constexpr DialogControl kFinderControls[] = {
    {ids::kHelpText, "LTEXT",
     "To select a window please press the <b>left mouse button</b> on <br>the <b>\"Finder tool\"</b> item and then "
     "<b>drag</b> the mouse cursor to <br>the window and <b>release the mouse button on the window</b>.",
     7, 7, 200, 32, 0},
    {ids::kSaveHint, "LTEXT", "Please press the button <b>\"Save\"</b> if you want to save a screenshot.", 7, 41, 200,
     15, 0},
    {0, "LTEXT", "Finder tool:", 30, 65, 42, 9, 0},
    {ids::kFinderTool, "STATIC", "", 74, 61, 16, 16, 0},
    {0, "LTEXT", "Save &mode:", 30, 85, 42, 9, 0},
    {ids::kSaveModeList, "COMBOBOX", "", 74, 83, 68, 108, 0},
    {ids::kStatusTopMarker, "STATIC", "", 9, 105, 198, 1, 0},
    {ids::kStatusText, "LTEXT", "<b>Status:</b> <br>Please, select window.", 7, 109, 200, 77, 0},
    {ids::kStatusBottomMarker, "STATIC", "", 0, 191, 214, 1, 0},
    {ids::kStatusToggle, "BUTTON", "St&atus >>", 7, 198, 50, 14, 0},
    {ids::kSaveButton, "DEFPUSHBUTTON", "&Save", 100, 198, 50, 14, kControlDisabled},
    {ids::kCloseButton, "BUTTON", "&Close", 157, 198, 50, 14, 0},
};

// The finder dialog is 214 by 219; its buttons sit at y 198 with height 14, so they end at 212.
constexpr Dialog kDialogs[] = {
    {ids::kMainDialog, "kzint", "MS Shell Dlg", 8, 70, 19, kDialogPopup | kDialogCaption | kDialogSystemMenu, {}},
    {ids::kFinderDialog, "Manual Glass pane", "MS Shell Dlg", 8, 214, 219,
     kDialogPopup | kDialogCaption | kDialogSystemMenu | kDialogModalFrame, kFinderControls},
};

} // namespace

// A function-local static, so the table is built on first use and the returned reference stays
// valid for the program's life.
const ResourceTable& OwnTable() {
    static const ResourceTable table = MakeTable(kStrings, kMenus, kDialogs);
    return table;
}

} // namespace kzint::res
