/*
 * Turns a PNG resource into a pixmap with format detection switched off.
 */
#include "shipped_image.h"

#include <QImageReader>

namespace velmora {

QPixmap readShippedPng(const QString &path) {
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace velmora
