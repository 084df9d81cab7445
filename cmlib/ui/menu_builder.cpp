/*
 * Builds QMenus from a flat menu resource in which pop-up begin and end flags bracket nested
 * items. BuildPopupMenu finds the wanted top-level pop-up, and FillMenu recursively turns its
 * items into actions and sub-menus. Each action carries its command id in a dynamic property that
 * FindMenuCommand searches, skipping actions without it.
 */
#include "cmlib/ui/menu_builder.h"

#include <QAction>
#include <QMenu>

namespace cmlib::ui {

namespace {

constexpr const char* kCommandProperty = "glasspaneCommandId";

QString Text(const char* text) { return QString::fromUtf8(text ? text : ""); }

// Fills menu from items[pos] up to the end marker of its pop-up; returns the
// position after that marker.
size_t FillMenu(QMenu* menu, std::span<const res::MenuItem> items, size_t pos, const CommandHandler& onCommand) {
    while (pos < items.size()) {
        const res::MenuItem& item = items[pos++];
        if (item.flags & res::MenuPopupEnd) return pos;
        if (item.flags & res::MenuSeparator) {
            menu->addSeparator();
            continue;
        }
        if (item.flags & res::MenuPopupBegin) {
            QMenu* sub = menu->addMenu(Text(item.text));
            // The nested call consumes the sub-menu up to its end marker and returns the position
            // after it, so this loop resumes with the parent's next item.
            pos = FillMenu(sub, items, pos, onCommand);
            continue;
        }
        QAction* action = menu->addAction(Text(item.text));
        action->setProperty(kCommandProperty, item.id);
        action->setEnabled(!(item.flags & res::MenuGrayed));
        if (item.flags & res::MenuDefault) menu->setDefaultAction(action);
        if (onCommand)
            QObject::connect(action, &QAction::triggered, menu, [onCommand, id = item.id] { onCommand(id); });
    }
    return pos;
}

// Skips one item, or one whole pop-up with everything inside it.
size_t SkipItem(std::span<const res::MenuItem> items, size_t pos) {
    if (!(items[pos].flags & res::MenuPopupBegin)) return pos + 1;
    // Example with the test menu: from the begin item at 3, depth rises to 1 there and to 2 at the
    // begin at 6. It falls back to 1 at the end at 9 and to 0 at 11, returning 12. An unclosed
    // pop-up returns the item count.
    int depth = 0;
    for (; pos < items.size(); ++pos) {
        if (items[pos].flags & res::MenuPopupBegin) ++depth;
        if ((items[pos].flags & res::MenuPopupEnd) && --depth == 0) return pos + 1;
    }
    return pos;
}

} // namespace

std::unique_ptr<QMenu> BuildPopupMenu(const res::Menu& menu, size_t popupIndex, const CommandHandler& onCommand) {
    size_t seen = 0;
    // SkipItem jumps over whole pop-ups, so only top-level pop-ups are counted and plain top-level
    // items are passed over uncounted.
    for (size_t pos = 0; pos < menu.items.size(); pos = SkipItem(menu.items, pos)) {
        const res::MenuItem& item = menu.items[pos];
        if (!(item.flags & res::MenuPopupBegin)) continue;
        if (seen++ != popupIndex) continue;
        auto popup = std::make_unique<QMenu>(Text(item.text));
        FillMenu(popup.get(), menu.items, pos + 1, onCommand);
        return popup;
    }
    return nullptr;
}

QAction* FindMenuCommand(QMenu* menu, uint32_t commandId) {
    if (!menu) return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            if (QAction* found = FindMenuCommand(action->menu(), commandId)) return found;
        } else if (action->property(kCommandProperty).isValid() &&
                   action->property(kCommandProperty).toUInt() == commandId) {
            return action;
        }
    }
    return nullptr;
}

} // namespace cmlib::ui
