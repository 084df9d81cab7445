#pragma once
#include "cmlib/env/resources.h"

namespace envprobe {
// The library's own resources (dialog templates 151 and 152, icons).
const cmlib::res::ResourceModule& OwnResources();
} // namespace envprobe
