// Draws the integration program's images: the program icon (a framed pane of
// glass), the finder tool with and without its target, and the finder cursor.
// KZINT_DRAW selects the set: 1 icons, 2 bitmaps, 3 cursors.
#include "cmlib/resgen/icon_source.h"
#include "kzint/resources/glass_pane.h"

#include <QPainter>
#include <QPainterPath>

namespace {

[[maybe_unused]] void DrawPane(QPainter& p) {
    kzint::res::DrawGlassPane(p, QRectF(5, 7, 38, 34));
    p.setPen(QPen(QColor(255, 255, 255, 200), 2.5));
    p.drawLine(QPointF(12, 34), QPointF(24, 14));
    p.drawLine(QPointF(19, 36), QPointF(31, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe0, 0x3c, 0x31));
    p.drawEllipse(QPointF(36, 35), 6, 6);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(36, 35), 2.2, 2.2);
}

// A small window; its client area is where the target sits.
[[maybe_unused]] void DrawToolWindow(QPainter& p) {
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 4, 42, 40));
    p.setBrush(QColor(0x00, 0x00, 0x80));
    p.drawRect(QRectF(3, 4, 42, 7));
}

// Centre at design (22.5, 27): pixel (15, 18) of the 32-pixel bitmap.
[[maybe_unused]] void DrawToolWithTarget(QPainter& p) {
    DrawToolWindow(p);
    const QPointF centre(22.5, 27);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 9, 9);
    p.drawLine(centre + QPointF(-13, 0), centre + QPointF(13, 0));
    p.drawLine(centre + QPointF(0, -13), centre + QPointF(0, 13));
}

// Hot spot at design (22.5, 22.5): pixel (15, 15) of the 32-pixel cursor.
[[maybe_unused]] void DrawCrossHair(QPainter& p) {
    const QPointF centre(22.5, 22.5);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 4.0}, std::pair{QColor(Qt::black), 1.5}}) {
        p.setPen(QPen(colour, width));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 12, 12);
        p.drawLine(centre + QPointF(-21, 0), centre + QPointF(-4, 0));
        p.drawLine(centre + QPointF(4, 0), centre + QPointF(21, 0));
        p.drawLine(centre + QPointF(0, -21), centre + QPointF(0, -4));
        p.drawLine(centre + QPointF(0, 4), centre + QPointF(0, 21));
    }
}

} // namespace

int main(int argc, char** argv) {
#if KZINT_DRAW == 1
    const cmlib::resgen::IconDrawing icons[] = {{128, DrawPane}};
    return cmlib::resgen::WriteIconSource(argc, argv, icons, "kIcons");
#elif KZINT_DRAW == 2
    const cmlib::resgen::IconDrawing bitmaps[] = {{106, DrawToolWindow}, {107, DrawToolWithTarget}};
    const int sizes[] = {32};
    return cmlib::resgen::WriteIconSource(argc, argv, bitmaps, "kBitmaps", sizes);
#else
    const cmlib::resgen::IconDrawing cursors[] = {{101, DrawCrossHair}};
    const int sizes[] = {32};
    return cmlib::resgen::WriteIconSource(argc, argv, cursors, "kCursors", sizes);
#endif
}
