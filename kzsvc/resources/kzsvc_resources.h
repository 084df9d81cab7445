#pragma once
#include "cmlib/env/resources.h"

namespace kzsvc::res {

// The program's own resources (English).
const cmlib::res::ResourceTable& OwnTable();

} // namespace kzsvc::res
