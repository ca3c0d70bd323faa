/*
 * Reads a PDF back as text, page count, page size, raster or image list by running the Poppler
 * command-line tools on a temporary copy, and reads QR codes from a raster with zbarimg. Each
 * function that runs a tool makes its own temporary folder, which disappears when it returns, so
 * calls share no state. The tools must be on the PATH: one that is missing, fails or takes over a
 * minute ends the whole test process through qFatal, so callers get no error value for it.
 */
#include "sheet_pdf_reader.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace velmora::test {

using namespace Qt::Literals::StringLiterals;

namespace {

// waitForFinished also returns false when the program could not be started, so that case ends in
// the same qFatal.
QByteArray run(const QString &program, const QStringList &args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// The path is valid only as long as the caller's `dir` lives.
QString writeTemp(QTemporaryDir &dir, const QByteArray &pdf) {
    const QString path = dir.filePath(u"sheet.pdf"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

// Compatibility normalisation turns Arabic presentation forms back into plain letters: the
// lam-alef ligature U+FEFB becomes U+0644 U+0627. All white space goes too, so "a b" becomes "ab",
// and expected text has to pass through here before it is compared.
QString normalisedText(const QString &text) {
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_KC)) {
        const char16_t u = c.unicode();
        // Invisible direction marks, embeddings, overrides and isolates, which would break a
        // comparison of visible text.
        if (u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            continue;
        if (c.isSpace())
            continue;
        out += c;
    }
    return out;
}

QString sheetText(const QByteArray &pdf, int page) {
    QTemporaryDir dir;
    const QString path = writeTemp(dir, pdf);
    QStringList args;
    // Page 2 gives "-f 2 -l 2"; zero or less reads the whole document.
    if (page > 0)
        args << u"-f"_s << QString::number(page) << u"-l"_s << QString::number(page);
    args << u"-enc"_s << u"UTF-8"_s << path << u"-"_s;
    return normalisedText(QString::fromUtf8(run(u"pdftotext"_s, args)));
}

int sheetPageCount(const QByteArray &pdf) {
    QTemporaryDir dir;
    const QString info = QString::fromUtf8(run(u"pdfinfo"_s, {writeTemp(dir, pdf)}));
    for (const QString &line : info.split(u'\n')) {
        if (line.startsWith(u"Pages:"_s))
            return line.mid(6).trimmed().toInt();
    }
    // No "Pages:" line was found.
    return -1;
}

QString sheetPageSize(const QByteArray &pdf) {
    QTemporaryDir dir;
    const QString info = QString::fromUtf8(run(u"pdfinfo"_s, {writeTemp(dir, pdf)}));
    for (const QString &line : info.split(u'\n')) {
        if (line.startsWith(u"Page size:"_s))
            return line.mid(10).trimmed();
    }
    return {};
}

QImage sheetRaster(const QByteArray &pdf, int dpi, int page) {
    QTemporaryDir dir;
    const QString path = writeTemp(dir, pdf);
    // Pages count from 1. With -singlefile the output is exactly page.png, without a page number
    // in its name.
    run(u"pdftoppm"_s, {u"-r"_s, QString::number(dpi), u"-f"_s, QString::number(page), u"-l"_s,
                        QString::number(page), u"-singlefile"_s, u"-png"_s, path, dir.filePath(u"page"_s)});
    QImage image(dir.filePath(u"page.png"_s));
    return image.convertToFormat(QImage::Format_RGB32);
}

int sheetPictureCount(const QByteArray &pdf) {
    const QList<SheetImage> images = sheetImages(pdf);
    // One-bit images are left out of the count.
    return int(std::count_if(images.cbegin(), images.cend(), [](const SheetImage &i) { return i.bits > 1; }));
}

QStringList qrCodeTexts(const QImage &image) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"raster.png"_s);
    if (!image.save(path, "PNG"))
        qFatal("cannot write %s", qPrintable(path));
    // One decoded text per line; exit code 4 means no code was found.
    QProcess process;
    // All symbologies are switched off before QR is switched on, so the order of the two options
    // matters.
    process.start(u"zbarimg"_s, {u"--quiet"_s, u"--raw"_s, u"-Sdisable"_s, u"-Sqrcode.enable"_s, path});
    if (!process.waitForFinished(60000) || (process.exitCode() != 0 && process.exitCode() != 4))
        qFatal("zbarimg failed: %s", process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QList<SheetImage> sheetImages(const QByteArray &pdf) {
    QTemporaryDir dir;
    const QString list = QString::fromUtf8(run(u"pdfimages"_s, {u"-list"_s, writeTemp(dir, pdf)}));
    // Two header lines; each further line is one image (a soft mask counts as its own row):
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio.
    QList<SheetImage> images;
    const QStringList lines = list.split(u'\n', Qt::SkipEmptyParts);
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(u' ', Qt::SkipEmptyParts);
        // A soft mask belongs to another image, and counting it would list that picture twice.
        if (f.size() < 14 || f[2] == u"smask"_s)
            continue;
        // In order: pixel size, object number, horizontal resolution and bits per component.
        images.append({QSize(f[3].toInt(), f[4].toInt()), f[10].toInt(), f[12].toInt(), f[7].toInt()});
    }
    return images;
}

} // namespace velmora::test
