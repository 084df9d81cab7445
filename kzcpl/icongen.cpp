// Draws the control panel applet's icon: a pane of glass with a gear.
#include "cmlib/resgen/icon_source.h"
#include "kzint/resources/glass_pane.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

void DrawApplet(QPainter& p) {
    kzint::res::DrawGlassPane(p, QRectF(4, 5, 40, 36));
    // Gear: a toothed ring over the lower right corner.
    QPainterPath gear;
    const QPointF centre(32, 32);
    for (int tooth = 0; tooth < 8; ++tooth) {
        double angle = tooth * M_PI / 4;
        QPointF dir(std::cos(angle), std::sin(angle));
        gear.addEllipse(centre + dir * 10, 3.2, 3.2);
    }
    gear.addEllipse(centre, 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x55, 0x5d, 0x66));
    p.drawPath(gear.simplified());
    p.setBrush(QColor(0xd8, 0xf0, 0xff));
    p.drawEllipse(centre, 4, 4);
}

} // namespace

int main(int argc, char** argv) {
    const cmlib::resgen::IconDrawing icons[] = {{5, DrawApplet}};
    return cmlib::resgen::WriteIconSource(argc, argv, icons, "kIcons");
}
