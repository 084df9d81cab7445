#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace cmlib {

// Longer tips are cut.
inline constexpr size_t kMaxTrayTipLength = 127;

// A service's notification-area icon: the icon, tip and menu of a resource
// id from the current resource instance; menu items report their command id.
struct TrayIcon {
    std::unique_ptr<QMenu> menu; // outlives the icon that shows it
    std::unique_ptr<QSystemTrayIcon> icon;
    TrayIcon();
    ~TrayIcon();
    TrayIcon(TrayIcon&&) noexcept;
    TrayIcon& operator=(TrayIcon&&) noexcept;
};

// Shown at once; the XEmbed tray host may come and go, and Qt docks the icon
// again whenever a tray appears.
TrayIcon ShowTrayIcon(uint32_t resourceId, const std::function<void(uint32_t)>& onCommand);

} // namespace cmlib
