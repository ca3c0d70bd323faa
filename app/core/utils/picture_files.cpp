/*
 * Decodes pictures, with size limits for outside files and a process-wide table of results behind
 * one mutex. A lookup that misses goes through decodePicture, which checks the limits around the
 * read, and the result is then stored. Shipped PNGs bypass both limits and table.
 */
#include "picture_files.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMutex>

#include <algorithm>

namespace velmora {

QImage readShippedPngImage(const QString &path) {
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QPixmap readShippedPng(const QString &path) {
    return QPixmap::fromImage(readShippedPngImage(path));
}

namespace {

bool tooLarge(QSize size, qint64 maxPixels) {
    // Widened before multiplying: 50000 x 50000 overflows an int. An unknown size passes here.
    return maxPixels > 0 && size.isValid() && qint64(size.width()) * size.height() > maxPixels;
}

QImage decodePicture(const QString &path, const PictureLimits &limits) {
    QImageReader reader(path);
    const QSize full = reader.size();
    if (limits.maxSide > 0 && full.isValid() && std::max(full.width(), full.height()) > limits.maxSide)
        reader.setScaledSize(full.scaled(limits.maxSide, limits.maxSide, Qt::KeepAspectRatio));
    // Counts pixels after scaling: 4000x3000 with maxSide 1000 counts as 1000x750.
    if (tooLarge(reader.scaledSize().isValid() ? reader.scaledSize() : full, limits.maxPixels))
        return {};
    QImage image = reader.read();
    // Checked again for files whose header gave no size.
    if (image.isNull() || tooLarge(image.size(), limits.maxPixels))
        return {};
    // Expanding makes the shorter side meet the limit: 4000x3000 at 600 becomes 800x600.
    if (limits.maxShorterSide > 0 && std::min(image.width(), image.height()) > limits.maxShorterSide)
        image = image.scaled(limits.maxShorterSide, limits.maxShorterSide, Qt::KeepAspectRatioByExpanding,
                             Qt::SmoothTransformation);
    return image;
}

} // namespace

QImage readPictureFile(const QString &path, const PictureLimits &limits) {
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    struct Entry {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };
    static QMutex mutex;
    static QHash<QString, Entry> kept;
    const QString file = info.absoluteFilePath();
    const QString key = file + u'\n' + QString::number(limits.maxSide) + u'\n' +
                        QString::number(limits.maxPixels) + u'\n' + QString::number(limits.maxShorterSide);
    // Taken before decoding, so a file replaced meanwhile mismatches on the next read.
    const QDateTime modified = info.lastModified();
    {
        const QMutexLocker lock(&mutex);
        const auto it = kept.constFind(key);
        if (it != kept.cend() && it->modified == modified && it->size == info.size())
            return it->image;
    }
    // Decoded unlocked: two threads may decode the same file, and the later insert wins.
    QImage image = decodePicture(file, limits);
    // A null image counts 0 pixels, so failures are kept too.
    if (limits.keptPixels <= 0 || qint64(image.width()) * image.height() <= limits.keptPixels) {
        const QMutexLocker lock(&mutex);
        if (kept.size() >= 16)
            kept.clear();
        kept.insert(key, Entry{modified, info.size(), image});
    }
    return image;
}

} // namespace velmora
