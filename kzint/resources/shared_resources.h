#pragma once
#include "cmlib/env/resources.h"

#include <span>

// Resources every language module carries unchanged: the drawn icon, bitmaps
// and cursor.
namespace kzint::res {

std::span<const cmlib::res::Image> SharedIcons();
std::span<const cmlib::res::Image> SharedBitmaps();
std::span<const cmlib::res::Image> SharedCursors();

// A table with the shared images and a language's texts.
cmlib::res::ResourceTable MakeTable(std::span<const cmlib::res::StringEntry> strings,
                                    std::span<const cmlib::res::Menu> menus,
                                    std::span<const cmlib::res::Dialog> dialogs);

} // namespace kzint::res
