// Small line icons drawn in code, so the module ships no icon files and every icon takes any colour.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;
class QRectF;

namespace velmora {

enum class DesktopIcon {
    dashboard,
    patients,
    secretaries,
    clinic,
    reports,
    updates,
    queue,
    profile,
    settings,
    addPatient,
    signOut,
    sync,
    emblem,
    chevronsRight,
    chevronsLeft,
    check,
    error,
    info,
    quickAction,
    copy,
};

// Paints the icon into `rect` (a square works best).
void paintDesktopIcon(QPainter &painter, const QRectF &rect, DesktopIcon icon, const QColor &color);
QPixmap desktopIconPixmap(DesktopIcon icon, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon desktopIcon(DesktopIcon icon, const QColor &color, int size = 24);

} // namespace velmora
