/*
 * Holds the applet library's own English strings and its build-generated icons, and builds one
 * resource table carrying both. AppletIcons also hands out the icons on their own.
 */
#include "kzcpl/kzcpl_resources.h"

namespace kzcpl {

namespace {

// Generated at build time by kzcpl_icongen.
#include "kzcpl_icons.inc"

constexpr cmlib::res::StringEntry kStrings[] = {
    {ids::kRegistrationName, "Settings"},
    {ids::kAppletName, "Glass pane"},
    {ids::kAppletDescription, "Ombra@Glasspane"},
};

} // namespace

std::span<const cmlib::res::Image> AppletIcons() { return kIcons; }

const cmlib::res::ResourceTable& OwnTable() {
    // Built on first call and kept for the process, so the returned reference stays valid.
    static const cmlib::res::ResourceTable table{kStrings, {}, {}, AppletIcons(), {}, {}};
    return table;
}

} // namespace kzcpl
