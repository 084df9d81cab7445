// German language module of the control panel applet (kzcpl.de.rll). The
// registration name stays: it names the registration, whatever the language.
#include "kzcpl/kzcpl_resources.h"

namespace {

constexpr cmlib::res::StringEntry kStrings[] = {
    {kzcpl::ids::kRegistrationName, "Settings"},
    {kzcpl::ids::kAppletName, "Glass pane"},
    {kzcpl::ids::kAppletDescription, "Ombra@Glasspane Einstellungen"},
};

} // namespace

extern "C" __attribute__((visibility("default"))) const cmlib::res::ResourceTable* glasspane_resource_table() {
    // No icons here: the applet's icon always comes from the library itself.
    static const cmlib::res::ResourceTable table{kStrings, {}, {}, {}, {}, {}};
    return &table;
}
