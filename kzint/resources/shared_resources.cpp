/*
 * Hands out the icon, bitmap and cursor images compiled in from the generated include files, and
 * builds each language's resource table by pairing its strings, menus and dialogs with those same
 * shared images.
 */
#include "kzint/resources/shared_resources.h"

namespace kzint::res {

namespace {
// Generated at build time by kzint_icongen, kzint_bitmapgen and kzint_cursorgen.
#include "kzint_bitmaps.inc"
#include "kzint_cursors.inc"
#include "kzint_icons.inc"
} // namespace

std::span<const cmlib::res::Image> SharedIcons() { return kIcons; }

std::span<const cmlib::res::Image> SharedBitmaps() { return kBitmaps; }

std::span<const cmlib::res::Image> SharedCursors() { return kCursors; }

cmlib::res::ResourceTable MakeTable(std::span<const cmlib::res::StringEntry> strings,
                                    std::span<const cmlib::res::Menu> menus,
                                    std::span<const cmlib::res::Dialog> dialogs) {
    return cmlib::res::ResourceTable{strings, menus, dialogs, SharedIcons(), SharedBitmaps(), SharedCursors()};
}

} // namespace kzint::res
