/*
 * Fills the frame with a diagonal gradient from pale to deeper blue, outlined by a 3-pixel dark
 * pen, with corners rounded by 3.
 */
#include "kzint/resources/glass_pane.h"

#include <QLinearGradient>
#include <QPainter>

namespace kzint::res {

void DrawGlassPane(QPainter& p, const QRectF& frame) {
    QLinearGradient glass(frame.topLeft(), frame.bottomRight());
    glass.setColorAt(0, QColor(0xd8, 0xf0, 0xff));
    glass.setColorAt(1, QColor(0x6f, 0xa8, 0xd8));
    p.setPen(QPen(QColor(0x23, 0x3e, 0x5c), 3));
    p.setBrush(glass);
    p.drawRoundedRect(frame, 3, 3);
}

} // namespace kzint::res
