#pragma once
#include "cmlib/env/resources.h"
#include "cmlib/ui/dialog_builder.h"

#include <memory>

class QAction;
class QMenu;

namespace cmlib::ui {

// Builds the pop-up number popupIndex of a menu resource (its top-level
// pop-ups, in order) as a QMenu: items, separators, nested pop-ups, grayed and
// default items (bold). Choosing an item calls onCommand with its command id.
// nullptr when the menu has no such pop-up.
std::unique_ptr<QMenu> BuildPopupMenu(const res::Menu& menu, size_t popupIndex, const CommandHandler& onCommand);

// The action of a command id in a built menu (sub-menus included), or nullptr.
QAction* FindMenuCommand(QMenu* menu, uint32_t commandId);

} // namespace cmlib::ui
