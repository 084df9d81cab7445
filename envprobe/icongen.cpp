// Draws the environment check library's icons: a data store, a globe and a
// note mark.
#include "cmlib/resgen/icon_source.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Draws three stacked drums, bottom first (disk 2, then 1, then 0), so each upper drum's side
// covers the lid of the one below.
void DrawDataStore(QPainter& p) {
    QLinearGradient side(6, 0, 42, 0);
    side.setColorAt(0, QColor(0x8a, 0x6d, 0x1f));
    side.setColorAt(0.5, QColor(0xf2, 0xc9, 0x4c));
    side.setColorAt(1, QColor(0x8a, 0x6d, 0x1f));
    p.setPen(QPen(QColor(0x5a, 0x44, 0x10), 2));
    p.setBrush(side);
    for (int disk = 2; disk >= 0; --disk) {
        // The tops fall at 30, 19 and 8; each side runs from top+5 to top+14 and closes with the
        // lower half of an ellipse 10 units high.
        const double top = 8 + disk * 11;
        QPainterPath drum;
        drum.moveTo(6, top + 5);
        drum.lineTo(6, top + 14);
        drum.arcTo(QRectF(6, top + 9, 36, 10), 180, 180);
        drum.lineTo(42, top + 5);
        p.drawPath(drum);
        // The lid gets a flat light fill, then the gradient is set back for the next drum's side.
        p.setBrush(QColor(0xfb, 0xe3, 0x8f));
        p.drawEllipse(QRectF(6, top, 36, 10));
        p.setBrush(side);
    }
}

// A sphere of radius 20 around (24, 24), lit from the upper left by a radial gradient.
void DrawGlobe(QPainter& p) {
    QRadialGradient sea(QPointF(18, 16), 26);
    sea.setColorAt(0, QColor(0x9a, 0xd8, 0xff));
    sea.setColorAt(1, QColor(0x16, 0x5a, 0xa8));
    p.setPen(QPen(QColor(0x0e, 0x3a, 0x6e), 2));
    p.setBrush(sea);
    p.drawEllipse(QPointF(24, 24), 20, 20);
    // Translucent white grid: a meridian, the equator, the axis and two latitude arcs.
    p.setPen(QPen(QColor(255, 255, 255, 170), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(24, 24), 9, 20);
    p.drawLine(QPointF(4, 24), QPointF(44, 24));
    p.drawLine(QPointF(24, 4), QPointF(24, 44));
    // Arc angles are in sixteenths of a degree: the upper half of the top ellipse and the lower
    // half of the bottom one.
    p.drawArc(QRectF(7, 8, 34, 10), 0, 180 * 16);
    p.drawArc(QRectF(7, 30, 34, 10), 180 * 16, 180 * 16);
}

// A filled circle with a dot over a rounded bar inside it.
void DrawNote(QPainter& p) {
    p.setPen(QPen(QColor(0x1a, 0x4f, 0x9c), 3));
    p.setBrush(QColor(0xe3, 0xf0, 0xff));
    p.drawEllipse(QPointF(24, 24), 20, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1a, 0x4f, 0x9c));
    p.drawEllipse(QPointF(24, 13), 4, 4);
    p.drawRoundedRect(QRectF(20.5, 20, 7, 18), 2, 2);
}

} // namespace

int main(int argc, char** argv) {
    // These ids match IDI_MDAC, IDI_IE and IDI_NOTE, which the dialog templates' ICON entries name
    // as text.
    const cmlib::resgen::IconDrawing icons[] = {{107, DrawDataStore}, {108, DrawGlobe}, {129, DrawNote}};
    return cmlib::resgen::WriteIconSource(argc, argv, icons, "kEnvprobeIcons");
}
