#pragma once
#include "cmlib/env/resources.h"

namespace envprobe {
// The library's own resources (dialog templates 151 and 152, icons).
const cmlib::res::ResourceModule& OwnResources();
// Texts the user reads: the language module "deflang" names beside the
// library (libenvprobe.CODE.rll), else the library's own.
const cmlib::res::ResourceModule& Texts();
} // namespace envprobe
