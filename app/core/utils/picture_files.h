// Pictures read from the module's resources and from the clinic's own files.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace velmora {

// A PNG of the resources, read with Qt's built-in decoder. Left to guess the format, QImageReader
// first loads every image-format plug-in on the system (about ten libraries with their own
// dependencies) to ask each whether it reads "png": too slow for the way to the first frame.
// A null image when the file is missing or not a PNG.
QImage readShippedPngImage(const QString &path);
QPixmap readShippedPng(const QString &path);

struct PictureLimits {
    // A larger picture is read scaled down so that its longer side is this long (0: full size).
    int maxSide = 0;
    // A picture with more pixels than this (as read) is refused like an unreadable one (0: no limit).
    qint64 maxPixels = 0;
    // Once read and within the limits above, a picture whose shorter side is longer than this is
    // scaled down to it, smoothly (0: as read): enough for a box filled at a known resolution.
    int maxShorterSide = 0;
    // Only pictures up to this many pixels (as kept) are kept for the next read (0: every one).
    qint64 keptPixels = 0;
};

// A picture file that exists now, decoded; null when it is missing, unreadable or over the limits.
// Decoded pictures are kept per file, modification time, size and limits, so a repeated read costs a
// lookup while a replaced or deleted file is seen at once. Safe on any thread.
QImage readPictureFile(const QString &path, const PictureLimits &limits);

} // namespace velmora
