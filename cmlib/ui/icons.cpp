/*
 * Collects every PNG image stored under an icon id into one QIcon. Images that fail to decode are
 * skipped, so the icon stays null when none loads.
 */
#include "cmlib/ui/icons.h"

#include <QPixmap>

namespace cmlib::ui {

QIcon ResourceIcon(uint32_t iconId) { return ResourceIcon(res::ResourceInstance(), iconId); }

QIcon ResourceIcon(const res::ResourceModule& module, uint32_t iconId) {
    QIcon icon;
    for (const res::Image& image : module.FindIcon(iconId)) {
        QPixmap pixmap;
        if (pixmap.loadFromData(image.png.data(), uint(image.png.size()), "PNG")) icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace cmlib::ui
