/*
 * Draws line icons with QPainter calls on a 24 by 24 grid and scales them to the rectangle or
 * pixmap size asked for. desktopIcon builds a QIcon out of pixmaps from desktopIconPixmap, which
 * in turn calls paintDesktopIcon; that maps the grid onto the target and hands over to paintOnGrid
 * for the shape. The shapes start from one round-ended pen whose width is in grid units, so
 * strokes thicken with the icon, while the emblem swaps the pen for a fill. Nothing is kept
 * between calls.
 */
#include "desktop_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora {

namespace {

// All shapes are drawn on a 24 x 24 grid and scaled to the target.
void person(QPainter &p, QPointF head, qreal headR, QRectF body) {
    // The body is the upper half of an ellipse, open at the bottom. Doubling the height puts the
    // ellipse's centre line on body.bottom(): a body from y 15 to 21 gives an ellipse from 15 to
    // 27, centred on 21. The arc therefore starts exactly at the moveTo point and adds no joining
    // line.
    p.drawEllipse(head, headR, headR);
    QPainterPath path;
    path.moveTo(body.left(), body.bottom());
    path.arcTo(body.left(), body.top(), body.width(), body.height() * 2, 180, -180);
    p.drawPath(path);
}

// The angle is the direction the tip points, 0 being right and positive turning clockwise, since y
// grows downwards. The two strokes run back from the tip 0.6 radians (about 34 degrees) to either
// side. For tip (20, 12), angle 0 and length 4 they end near (16.7, 14.3) and (16.7, 9.7).
void arrowHead(QPainter &p, QPointF tip, qreal angleDeg, qreal len = 3.5) {
    const qreal a = qDegreesToRadians(angleDeg);
    const QPointF back1 = tip - QPointF(std::cos(a - 0.6), std::sin(a - 0.6)) * len;
    const QPointF back2 = tip - QPointF(std::cos(a + 0.6), std::sin(a + 0.6)) * len;
    p.drawLine(tip, back1);
    p.drawLine(tip, back2);
}

void paintOnGrid(QPainter &p, DesktopIcon icon, const QColor &color) {
    // The width is in grid units and scales with the painter: 2 pixels on a 24 pixel icon, 4 on a
    // 48 pixel one. The round cap also turns the drawPoint calls below into round dots.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case DesktopIcon::dashboard:
        p.drawRoundedRect(QRectF(3, 3, 8, 8), 2, 2);
        p.drawRoundedRect(QRectF(13, 3, 8, 8), 2, 2);
        p.drawRoundedRect(QRectF(3, 13, 8, 8), 2, 2);
        p.drawRoundedRect(QRectF(13, 13, 8, 8), 2, 2);
        break;
    case DesktopIcon::patients:
        person(p, {9, 8}, 3.2, QRectF(2.5, 15, 13, 6));
        // drawArc counts in sixteenths of a degree, counterclockwise from three o'clock. This one
        // runs clockwise from the top to the lower left, leaving the side towards the first person
        // open.
        p.drawArc(QRectF(14, 5.5, 5.5, 5.5), 90 * 16, -240 * 16);
        p.drawArc(QRectF(15.5, 15, 6.5, 12), 0, 90 * 16);
        break;
    case DesktopIcon::secretaries:
        person(p, {12, 8}, 3.4, QRectF(5, 15, 14, 6));
        p.drawArc(QRectF(7.5, 3, 9, 9), 20 * 16, 140 * 16);
        p.drawLine(QPointF(16.5, 8), QPointF(18, 10.5));
        break;
    case DesktopIcon::clinic:
        p.drawRect(QRectF(4, 6, 16, 15));
        p.drawLine(QPointF(12, 9.5), QPointF(12, 16.5));
        p.drawLine(QPointF(8.5, 13), QPointF(15.5, 13));
        p.drawLine(QPointF(2, 6), QPointF(22, 6));
        break;
    case DesktopIcon::reports:
        p.drawLine(QPointF(3, 21), QPointF(21, 21));
        p.drawLine(QPointF(6.5, 18), QPointF(6.5, 12));
        p.drawLine(QPointF(12, 18), QPointF(12, 5));
        p.drawLine(QPointF(17.5, 18), QPointF(17.5, 9));
        break;
    case DesktopIcon::updates:
        // The stretch from 0 to 60 degrees stays open, and the arc's end at 60 degrees, about (16,
        // 5.1), meets the arrow tip.
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        arrowHead(p, QPointF(16.2, 5.2), -30);
        p.drawLine(QPointF(12, 8.5), QPointF(12, 13));
        p.drawLine(QPointF(12, 13), QPointF(14.5, 15));
        break;
    case DesktopIcon::queue:
        for (int i = 0; i < 3; ++i) {
            const qreal y = 6 + i * 6;
            p.drawPoint(QPointF(5, y));
            p.drawLine(QPointF(9, y), QPointF(20, y));
        }
        break;
    case DesktopIcon::profile:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QPointF(12, 10), 3, 3);
        p.drawArc(QRectF(7, 15, 10, 8), 30 * 16, 120 * 16);
        break;
    case DesktopIcon::settings: {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        QPainterPath gear;
        const int teeth = 8;
        // Sixteen corners, 22.5 degrees apart, alternate between radius 9 and 6.8. The first lies
        // at (21, 12), the second near (18.3, 14.6).
        for (int i = 0; i < teeth * 2; ++i) {
            const qreal a = i * M_PI / teeth;
            const qreal r = (i % 2 == 0) ? 9.0 : 6.8;
            const QPointF pt(12 + r * std::cos(a), 12 + r * std::sin(a));
            if (i == 0)
                gear.moveTo(pt);
            else
                gear.lineTo(pt);
        }
        gear.closeSubpath();
        p.drawPath(gear);
        break;
    }
    case DesktopIcon::addPatient:
        person(p, {9, 8}, 3.2, QRectF(3, 15, 12, 6));
        p.drawLine(QPointF(18.5, 7), QPointF(18.5, 13));
        p.drawLine(QPointF(15.5, 10), QPointF(21.5, 10));
        break;
    case DesktopIcon::signOut:
        p.drawLine(QPointF(10, 4), QPointF(5, 4));
        p.drawLine(QPointF(5, 4), QPointF(5, 20));
        p.drawLine(QPointF(5, 20), QPointF(10, 20));
        p.drawLine(QPointF(10, 12), QPointF(20, 12));
        arrowHead(p, QPointF(20, 12), 0, 4);
        break;
    case DesktopIcon::sync:
        p.drawArc(QRectF(4, 4, 16, 16), 20 * 16, 140 * 16);
        p.drawArc(QRectF(4, 4, 16, 16), 200 * 16, 140 * 16);
        // The tips sit on the arc ends at 20 and 200 degrees of the radius 8 circle, about (19.5,
        // 9.3) and (4.5, 14.7).
        arrowHead(p, QPointF(19.5, 9.3), 100);
        arrowHead(p, QPointF(4.5, 14.7), -80);
        break;
    case DesktopIcon::emblem: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath cross;
        // The bars overlap in the middle from 9 to 15 both ways; the default odd-even rule would
        // leave a hole there.
        cross.setFillRule(Qt::WindingFill);
        cross.addRoundedRect(QRectF(9, 3, 6, 18), 1.5, 1.5);
        cross.addRoundedRect(QRectF(3, 9, 18, 6), 1.5, 1.5);
        p.drawPath(cross.simplified());
        break;
    }
    case DesktopIcon::chevronsRight:
        p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(12, 12), QPointF(6, 18)}));
        p.drawPolyline(QPolygonF({QPointF(12, 6), QPointF(18, 12), QPointF(12, 18)}));
        break;
    case DesktopIcon::chevronsLeft:
        p.drawPolyline(QPolygonF({QPointF(18, 6), QPointF(12, 12), QPointF(18, 18)}));
        p.drawPolyline(QPolygonF({QPointF(12, 6), QPointF(6, 12), QPointF(12, 18)}));
        break;
    case DesktopIcon::check:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
        break;
    case DesktopIcon::error:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.8));
        break;
    case DesktopIcon::info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.drawPoint(QPointF(12, 7.5));
        break;
    case DesktopIcon::quickAction:
        p.drawPolygon(QPolygonF({QPointF(13, 2.5), QPointF(5, 13.5), QPointF(11, 13.5), QPointF(10, 21.5),
                                 QPointF(19, 10), QPointF(13, 10)}));
        break;
    case DesktopIcon::copy: // two sheets, the front one over the back one's corner
        p.drawRoundedRect(QRectF(9, 9, 11, 11), 2, 2);
        p.drawPolyline(
            QPolygonF({QPointF(15, 5.5), QPointF(15, 4), QPointF(4, 4), QPointF(4, 15), QPointF(5.5, 15)}));
        break;
    }
}

} // namespace

void paintDesktopIcon(QPainter &painter, const QRectF &rect, DesktopIcon icon, const QColor &color) {
    // Restoring at the end gives the caller back its own pen, brush, render hints and transform.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(rect.width(), rect.height());
    // The shorter side decides the scale and the icon is centred along the longer one: a 40 x 24
    // rect at the origin gives side 24 and a shift of (8, 0). The shift has to come before the
    // scale, as it is in the caller's units.
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    paintOnGrid(painter, icon, color);
    painter.restore();
}

QPixmap desktopIconPixmap(DesktopIcon icon, const QColor &color, int size, qreal devicePixelRatio) {
    // The buffer is sized in device pixels, but once the ratio is set the painter works in logical
    // ones: size 24 at ratio 2 is 48 pixels across, still drawn into a 24 x 24 rect.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so it is cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintDesktopIcon(p, QRectF(0, 0, size, size), icon, color);
    return pm;
}

QIcon desktopIcon(DesktopIcon icon, const QColor &color, int size) {
    QIcon result;
    // Without an application object there is no screen ratio to ask for, so 1.0 is used.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    result.addPixmap(desktopIconPixmap(icon, color, size, dpr));
    // A second pixmap keeps the icon sharp at ratio 2; it is skipped when the first one already
    // has that ratio.
    if (dpr != 2.0)
        result.addPixmap(desktopIconPixmap(icon, color, size, 2.0));
    return result;
}

} // namespace velmora
