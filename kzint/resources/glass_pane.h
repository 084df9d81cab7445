#pragma once
#include <QRectF>

class QPainter;

namespace kzint::res {

// The product's pane of glass, framed, filling `frame` (48 x 48 design space).
void DrawGlassPane(QPainter& p, const QRectF& frame);

} // namespace kzint::res
