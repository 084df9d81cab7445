#pragma once
#include "cmlib/env/resources.h"

#include <QIcon>

#include <cstdint>

class QMenu;
class QWidget;

namespace cmlib::ui {

// Every size of an icon resource of the current resource instance (or of the
// given module) as one QIcon; null when there is none.
QIcon ResourceIcon(uint32_t iconId);
QIcon ResourceIcon(const res::ResourceModule& module, uint32_t iconId);

} // namespace cmlib::ui
