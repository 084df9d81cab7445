/*
 * Builds a notification-area icon from one resource id: its image, and its string cut to
 * kMaxTrayTipLength bytes as tip. When a menu of that id exists, a popup menu is built whose items
 * call onCommand. The returned TrayIcon owns both.
 */
#include "cmlib/service/tray_icon.h"
#include "cmlib/env/resources.h"
#include "cmlib/ui/icons.h"
#include "cmlib/ui/menu_builder.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace cmlib {

TrayIcon::TrayIcon() = default;
TrayIcon::~TrayIcon() = default;
TrayIcon::TrayIcon(TrayIcon&&) noexcept = default;
TrayIcon& TrayIcon::operator=(TrayIcon&&) noexcept = default;

TrayIcon ShowTrayIcon(uint32_t resourceId, const std::function<void(uint32_t)>& onCommand) {
    TrayIcon tray;
    const res::ResourceModule& resources = res::ResourceInstance();
    tray.icon = std::make_unique<QSystemTrayIcon>(ui::ResourceIcon(resources, resourceId));
    tray.icon->setToolTip(QString::fromUtf8(resources.StringOr(resourceId).substr(0, kMaxTrayTipLength).c_str()));
    if (const res::Menu* menu = resources.FindMenu(resourceId)) {
        tray.menu = ui::BuildPopupMenu(*menu, 0, onCommand);
        // A null or empty menu gets no default action, but it is still attached to the icon.
        if (tray.menu && !tray.menu->actions().isEmpty()) tray.menu->setDefaultAction(tray.menu->actions().first());
        tray.icon->setContextMenu(tray.menu.get());
    }
    tray.icon->show();
    return tray;
}

} // namespace cmlib
