// Line icons of the document screens (sheet preview, template picker, prescription and referral
// screens), drawn in code on a 24-unit grid so they take any colour and size.
#pragma once

#include <QColor>
#include <QPixmap>

class QPainter;
class QRectF;

namespace velmora {

enum class DocumentIcon {
    medicalBag,
    person,
    phone,
    email,
    flask,
    qrCode,
    document,
    medicalInfo,
    focusFrame,
    waves,
    check,
    plus,
    printer,
    cloud,
    receipt,
    clear,
};

void paintDocumentIcon(QPainter &painter, const QRectF &rect, DocumentIcon icon, const QColor &color);
QPixmap documentIconPixmap(DocumentIcon icon, const QColor &color, int size);

} // namespace velmora
