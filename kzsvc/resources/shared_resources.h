#pragma once
#include "cmlib/env/resources.h"

#include <span>

// Resources that every language module carries unchanged: the hidden dialog
// and the drawn icons.
namespace kzsvc::res {

std::span<const cmlib::res::Dialog> SharedDialogs();
std::span<const cmlib::res::Image> SharedIcons();

} // namespace kzsvc::res
