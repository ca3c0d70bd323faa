// The shared picture reader: its limits, and the pictures it keeps between reads.
#include "core/utils/picture_files.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

class TstPictureFiles : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString writePicture(const QString &name, QSize size, QRgb colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(name);
        if (!image.save(path, "PNG"))
            qFatal("could not write %s", qPrintable(path));
        return path;
    }

  private slots:
    void limits_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("maxSide");
        QTest::addColumn<qint64>("maxPixels");
        QTest::addColumn<int>("maxShorterSide");
        QTest::addColumn<QSize>("expected"); // invalid: refused

        QTest::newRow("no limits") << QSize(300, 200) << 0 << qint64(0) << 0 << QSize(300, 200);
        QTest::newRow("longer side scaled down")
            << QSize(400, 200) << 100 << qint64(0) << 0 << QSize(100, 50);
        QTest::newRow("within the side limit") << QSize(80, 60) << 100 << qint64(0) << 0 << QSize(80, 60);
        QTest::newRow("at the pixel limit") << QSize(100, 100) << 0 << qint64(10000) << 0 << QSize(100, 100);
        QTest::newRow("over the pixel limit") << QSize(101, 100) << 0 << qint64(10000) << 0 << QSize();
        QTest::newRow("scaled under the pixel limit")
            << QSize(400, 400) << 100 << qint64(10000) << 0 << QSize(100, 100);
        QTest::newRow("shorter side scaled down")
            << QSize(400, 200) << 0 << qint64(0) << 100 << QSize(200, 100);
        QTest::newRow("within the shorter side") << QSize(300, 80) << 0 << qint64(0) << 100 << QSize(300, 80);
        // The pixel limit judges the picture as read, before it is scaled down to its shorter side.
        QTest::newRow("over the pixel limit, then shorter side")
            << QSize(400, 400) << 0 << qint64(10000) << 100 << QSize();
    }
    void limits() {
        QFETCH(QSize, picture);
        QFETCH(int, maxSide);
        QFETCH(qint64, maxPixels);
        QFETCH(int, maxShorterSide);
        QFETCH(QSize, expected);
        const QString path =
            writePicture(QString::fromLatin1(QTest::currentDataTag()) + u".png"_s, picture, qRgb(10, 20, 30));
        const QImage image = readPictureFile(
            path, {.maxSide = maxSide, .maxPixels = maxPixels, .maxShorterSide = maxShorterSide});
        QCOMPARE(image.isNull(), !expected.isValid());
        if (expected.isValid())
            QCOMPARE(image.size(), expected);
    }

    void missingOrUnreadableIsNull() {
        QVERIFY(readPictureFile(QString(), {}).isNull());
        QVERIFY(readPictureFile(m_dir.filePath(u"absent.png"_s), {}).isNull());
        QVERIFY(readPictureFile(m_dir.path(), {}).isNull()); // a folder
        QFile text(m_dir.filePath(u"not-a-picture.png"_s));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("plain text");
        text.close();
        QVERIFY(readPictureFile(text.fileName(), {}).isNull());
    }

    // Two readers of one file with different limits (the preview and the sheet) each get their own
    // picture, in either order, also after the first read was kept.
    void eachLimitGetsItsOwnPicture() {
        const QString path = writePicture(u"shared.png"_s, QSize(2000, 1000), qRgb(200, 0, 0));
        QCOMPARE(readPictureFile(path, {.maxSide = 1024}).size(), QSize(1024, 512));
        QCOMPARE(readPictureFile(path, {}).size(), QSize(2000, 1000));
        QCOMPARE(readPictureFile(path, {.maxSide = 1024}).size(), QSize(1024, 512));
        QVERIFY(readPictureFile(path, {.maxPixels = 1000000}).isNull());
        QCOMPARE(readPictureFile(path, {.maxShorterSide = 100}).size(), QSize(200, 100));
        QCOMPARE(readPictureFile(path, {}).size(), QSize(2000, 1000));
    }

    // A file replaced under the same name is read again, whether its picture was kept or not.
    void replacedFileIsReadAgain() {
        for (const qint64 kept : {qint64(0), qint64(1)}) {
            const QString path = writePicture(u"logo-%1.png"_s.arg(kept), QSize(40, 40), qRgb(0, 0, 255));
            QCOMPARE(readPictureFile(path, {.keptPixels = kept}).pixel(0, 0), qRgb(0, 0, 255));
            // A different size on disk, so the change shows even within one second of the first write.
            writePicture(u"logo-%1.png"_s.arg(kept), QSize(30, 30), qRgb(0, 255, 0));
            const QImage again = readPictureFile(path, {.keptPixels = kept});
            QCOMPARE(again.size(), QSize(30, 30));
            QCOMPARE(again.pixel(0, 0), qRgb(0, 255, 0));
            QVERIFY(QFile::remove(path));
            QVERIFY(readPictureFile(path, {.keptPixels = kept}).isNull());
        }
    }

    void shippedPngIsRead() {
        const QString path = writePicture(u"shipped.png"_s, QSize(12, 8), qRgb(1, 2, 3));
        QCOMPARE(readShippedPngImage(path).size(), QSize(12, 8));
        QVERIFY(readShippedPngImage(m_dir.filePath(u"absent.png"_s)).isNull());
    }
};

QTEST_GUILESS_MAIN(TstPictureFiles)
#include "tst_picture_files.moc"
