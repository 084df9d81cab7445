#pragma once
#include "cmlib/env/resources.h"

namespace kzint::res {

// The program's own resources (English).
const cmlib::res::ResourceTable& OwnTable();

} // namespace kzint::res
