/*
 * Holds the library's English dialogs, strings and generated icons, and chooses where the texts a
 * user reads come from. OwnResources wraps these tables in a module tied to the library's own
 * file, found from the address of one of its functions. Texts asks a LanguageManager for a
 * language module beside that file and falls back to the own module when there is none. Both are
 * built once, on first use, so the language chosen then holds for the rest of the process.
 */
#include "envprobe/envprobe_resources.h"
#include "cmlib/env/language_manager.h"
#include "envprobe/download_links.h"
#include "envprobe/resource.h"
#include "platform/process.h"

#include "envprobe_icons.inc"

namespace envprobe {

namespace {

using cmlib::res::DialogControl;

// Positions and sizes are in dialog units. DoModal takes IDC_LINK's text as the link target and
// replaces the first %s in IDC_MESSAGE with the required version.
constexpr DialogControl kMdacControls[] = {
    {IDC_CLOSE, "PUSHBUTTON", "Close", 176, 114, 50, 14, 0},
    {IDC_MESSAGE, "LTEXT", "Microsoft Data Access Components %s component was not found on your machine.", 42, 7, 184,
     19, 0},
    {0, "LTEXT", "Please, download the latest version of the Microsoft Data Access Components here:", 42, 35, 184, 16,
     0},
    {IDC_LINK, "LTEXT", kMdacDownload, 42, 55, 148, 8, 0},
    {0, "LTEXT", "NOTE: The recommended version is the MDAC 2.8 or higher.", 42, 76, 184, 22, 0},
    {0, "ICON", "107", 7, 7, 21, 20, 0},
    {0, "ICON", "129", 32, 76, 8, 8, 0},
};

constexpr DialogControl kIeControls[] = {
    {IDC_CLOSE, "PUSHBUTTON", "Close", 176, 114, 50, 14, 0},
    {IDC_MESSAGE, "LTEXT", "Microsoft Internet Explorer %s component was not found on your machine.", 42, 7, 184, 19,
     0},
    {0, "LTEXT", "Please, download the latest version of the Microsoft Internet Explorer here:", 42, 35, 184, 16, 0},
    {IDC_LINK, "LTEXT", kIeDownload, 42, 55, 148, 8, 0},
    {0, "LTEXT", "NOTE: The recommended version is the IE 6.0 SP1 or higher.", 42, 76, 184, 22, 0},
    {0, "ICON", "108", 7, 7, 21, 20, 0},
    {0, "ICON", "129", 32, 76, 8, 8, 0},
};

// Each text has one %s, which OpenLink replaces with the address the user clicked.
constexpr cmlib::res::StringEntry kStrings[] = {
    {IDS_NO_BROWSER,
     "No web browser could be opened for this address:\n%s\n\nCopy the address into a browser "
     "yourself."},
    {IDS_NO_BROWSER_SET,
     "No web browser is set up to open this address:\n%s\n\nChoose a web browser for your desktop, or copy the "
     "address into a browser yourself."},
};

constexpr cmlib::res::Dialog kDialogs[] = {
    {IDD_MDAC, "Microsoft Data Access Components", "MS Shell Dlg", 8, 233, 135, kDialogStyle, kMdacControls},
    {IDD_IE, "Microsoft Internet Explorer", "MS Shell Dlg", 8, 233, 135, kDialogStyle, kIeControls},
};

// kEnvprobeIcons is the name icongen passes to WriteIconSource and comes from the included
// envprobe_icons.inc; its ids match the ICON entries above.
const cmlib::res::ResourceTable kTable{kStrings, {}, kDialogs, kEnvprobeIcons, {}, {}};

} // namespace

const cmlib::res::ResourceModule& OwnResources() {
    // Taking this function's address ties the module to whichever file holds the library code,
    // whatever program loaded it.
    static const cmlib::res::ResourceModule module(platform::ModulePathOf(reinterpret_cast<const void*>(&OwnResources)),
                                                   &kTable);
    return module;
}

const cmlib::res::ResourceModule& Texts() {
    static const cmlib::res::ResourceModule chosen = [] {
        cmlib::LanguageManager language;
        // Looks for the language module for the own module's file; an empty result means no such
        // module was found.
        auto module = language.LoadResourceModule(OwnResources());
        // With no language module, the static becomes a copy of the own module, so Texts() still
        // answers every lookup.
        return module ? *module : OwnResources();
    }();
    return chosen;
}

} // namespace envprobe
