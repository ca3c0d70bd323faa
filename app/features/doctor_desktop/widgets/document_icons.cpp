/*
 * Draws the icons from hand-placed lines and curves on a square grid of 24 units.
 * paintDocumentIcon() fits the largest centred square into the target rectangle and scales the
 * grid to it, then paintOnGrid() draws the chosen shape in grid units. documentIconPixmap() runs
 * the same path on a transparent pixmap, for labels and buttons that need an image.
 */
#include "document_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace velmora {

namespace {

// The width is in grid units and scales with the icon: 1.8 becomes 3.6 pixels on a 48-pixel icon.
// The brush is cleared too, so shapes stay outlines unless a case sets one.
void stroke(QPainter &p, const QColor &color, qreal width = 1.8) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

// Expects a painter already scaled to the grid. The default stroke is set first; check, plus and
// clear call stroke() again for a heavier line.
void paintOnGrid(QPainter &p, DocumentIcon icon, const QColor &c) {
    stroke(p, c);
    switch (icon) {
    case DocumentIcon::medicalBag:
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2.5, 2.5);
        p.drawRoundedRect(QRectF(8.5, 4, 7, 3), 1, 1);
        p.drawLine(QPointF(12, 10.5), QPointF(12, 16.5));
        p.drawLine(QPointF(9, 13.5), QPointF(15, 13.5));
        break;
    case DocumentIcon::person:
        p.drawEllipse(QPointF(12, 8), 3.8, 3.8);
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is a half turn. It draws the
        // upper half of the ellipse, the shoulders, from (19, 20) over (12, 14) to (5, 20).
        p.drawArc(QRectF(5, 14, 14, 12), 0, 180 * 16);
        break;
    case DocumentIcon::phone: {
        // A handset: the ear and mouth pieces joined by a curved grip.
        QPainterPath path;
        path.moveTo(6.5, 3.5);
        path.lineTo(9.5, 3.5);
        path.lineTo(10.5, 8);
        path.lineTo(8.5, 9.5);
        path.cubicTo(9.5, 12, 12, 14.5, 14.5, 15.5);
        path.lineTo(16, 13.5);
        path.lineTo(20.5, 14.5);
        path.lineTo(20.5, 17.5);
        path.cubicTo(20.5, 19.5, 19, 20.5, 17.5, 20.5);
        path.cubicTo(10, 20, 4, 14, 3.5, 6.5);
        path.cubicTo(3.5, 5, 4.5, 3.5, 6.5, 3.5);
        // This outline is filled as well; the path ends where it began, at (6.5, 3.5).
        p.setBrush(c);
        p.drawPath(path);
        break;
    }
    case DocumentIcon::email:
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 6.5), QPointF(12, 13), QPointF(20.5, 6.5)}));
        break;
    case DocumentIcon::flask: {
        QPainterPath path;
        path.moveTo(9.5, 3);
        path.lineTo(9.5, 9);
        path.lineTo(4.5, 18.5);
        path.cubicTo(4, 19.8, 4.8, 21, 6.2, 21);
        path.lineTo(17.8, 21);
        path.cubicTo(19.2, 21, 20, 19.8, 19.5, 18.5);
        path.lineTo(14.5, 9);
        path.lineTo(14.5, 3);
        // The path stays open at the neck. The next two lines add the rim, 1.5 units wider on each
        // side, and the level of the liquid.
        p.drawPath(path);
        p.drawLine(QPointF(8, 3), QPointF(16, 3));
        p.drawLine(QPointF(7, 15), QPointF(17, 15));
        break;
    }
    case DocumentIcon::qrCode:
        // Three corner squares of 7 units, each with a 2-unit block in the middle: 2.5 + 2 + 2.5 =
        // 7. The fourth corner gets the loose blocks below.
        for (const QPointF &o : {QPointF(3, 3), QPointF(14, 3), QPointF(3, 14)}) {
            p.drawRect(QRectF(o, QSizeF(7, 7)));
            p.fillRect(QRectF(o + QPointF(2.5, 2.5), QSizeF(2, 2)), c);
        }
        p.fillRect(QRectF(14, 14, 2.5, 2.5), c);
        p.fillRect(QRectF(18.5, 14, 2.5, 2.5), c);
        p.fillRect(QRectF(16.25, 16.25, 2.5, 2.5), c);
        p.fillRect(QRectF(14, 18.5, 2.5, 2.5), c);
        p.fillRect(QRectF(18.5, 18.5, 2.5, 2.5), c);
        break;
    case DocumentIcon::document:
        p.drawPolygon(
            QPolygonF({QPointF(6, 3), QPointF(14, 3), QPointF(19, 8), QPointF(19, 21), QPointF(6, 21)}));
        p.drawLine(QPointF(9, 12), QPointF(16, 12));
        p.drawLine(QPointF(9, 16), QPointF(16, 16));
        break;
    case DocumentIcon::medicalInfo:
        p.drawRoundedRect(QRectF(4, 3, 16, 18), 2, 2);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        p.drawLine(QPointF(9, 10), QPointF(15, 10));
        p.drawLine(QPointF(8, 17), QPointF(16, 17));
        break;
    case DocumentIcon::focusFrame:
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(3, 3), QPointF(8, 3)}));
        p.drawPolyline(QPolygonF({QPointF(16, 3), QPointF(21, 3), QPointF(21, 8)}));
        p.drawPolyline(QPolygonF({QPointF(21, 16), QPointF(21, 21), QPointF(16, 21)}));
        p.drawPolyline(QPolygonF({QPointF(8, 21), QPointF(3, 21), QPointF(3, 16)}));
        p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        break;
    case DocumentIcon::waves:
        // Each wave rises and then dips. The control points on both sides of (12, y) lie on one
        // straight line, so the halves join without a kink.
        for (qreal y : {7.0, 12.0, 17.0}) {
            QPainterPath path;
            path.moveTo(3, y);
            path.cubicTo(6, y - 3, 9, y - 3, 12, y);
            path.cubicTo(15, y + 3, 18, y + 3, 21, y);
            p.drawPath(path);
        }
        break;
    case DocumentIcon::check:
        stroke(p, c, 2.4);
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)}));
        break;
    case DocumentIcon::plus:
        stroke(p, c, 2.2);
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case DocumentIcon::printer:
        p.drawRect(QRectF(7, 3, 10, 5));
        p.drawRoundedRect(QRectF(3, 8, 18, 9), 2, 2);
        p.drawRect(QRectF(7, 14, 10, 7));
        break;
    case DocumentIcon::cloud: {
        QPainterPath path;
        path.moveTo(7, 18);
        path.cubicTo(3, 18, 3, 12, 7, 12);
        path.cubicTo(7, 6, 16, 5, 17, 11);
        path.cubicTo(21, 11, 21, 18, 17, 18);
        // Closing the path draws the flat base from (17, 18) back to (7, 18).
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(12, 16), QPointF(12, 11));
        p.drawPolyline(QPolygonF({QPointF(10, 13), QPointF(12, 11), QPointF(14, 13)}));
        break;
    }
    case DocumentIcon::receipt:
        p.drawPolygon(
            QPolygonF({QPointF(5, 3), QPointF(19, 3), QPointF(19, 21), QPointF(16.5, 19.5), QPointF(14, 21),
                       QPointF(12, 19.5), QPointF(10, 21), QPointF(7.5, 19.5), QPointF(5, 21)}));
        p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        break;
    case DocumentIcon::clear:
        stroke(p, c, 2.0);
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    }
}

} // namespace

// Save and restore keep the caller's pen, brush and transform intact. Translating before scaling
// keeps the offset in the caller's units: a 40 by 24 rectangle at the origin gives side 24, an
// offset of (8, 0) and scale 1.
void paintDocumentIcon(QPainter &painter, const QRectF &rect, DocumentIcon icon, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(rect.width(), rect.height());
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    paintOnGrid(painter, icon, color);
    painter.restore();
}

// Needs a running QGuiApplication, as every QPixmap does, so it cannot fill static variables.
QPixmap documentIconPixmap(DocumentIcon icon, const QColor &color, int size) {
    QPixmap pm(size, size);
    // A new pixmap has undefined content, so it must be cleared before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintDocumentIcon(p, QRectF(0, 0, size, size), icon, color);
    return pm;
}

} // namespace velmora
