// Images shipped in the module's resources.
#pragma once

#include <QPixmap>
#include <QString>

namespace velmora {

// A PNG of the resources, read with Qt's built-in decoder. Left to guess the format, QImageReader
// first loads every image-format plug-in on the system (about ten libraries with their own
// dependencies) to ask each whether it reads "png": too slow for the way to the first frame.
// A null pixmap when the file is missing or not a PNG.
QPixmap readShippedPng(const QString &path);

} // namespace velmora
