// Reads a built sheet back the way a person would check it: its text through pdftotext, its page
// count and size through pdfinfo, its pixels through pdftoppm.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace velmora::test {

// pdftotext of one page (1-based; 0 = all), normalised for comparison: directional marks removed,
// NFKC (pdftotext gives Arabic presentation forms), all white space dropped.
QString sheetText(const QByteArray &pdf, int page = 0);
// The same normalisation for an expected text.
QString normalisedText(const QString &text);
int sheetPageCount(const QByteArray &pdf);
// "Page size" line of pdfinfo, for example "419.528 x 595.276 pts (A5)".
QString sheetPageSize(const QByteArray &pdf);
// Page `page` (1-based) rendered at `dpi`.
QImage sheetRaster(const QByteArray &pdf, int dpi = 100, int page = 1);
// Each image the page draws (pdfimages -list, soft masks left out): its pixels, the PDF object that
// holds it, its horizontal resolution as drawn and its bits per sample (1 for the QR code).
struct SheetImage {
    QSize size;
    int object = 0;
    int ppi = 0;
    int bits = 0;
};
QList<SheetImage> sheetImages(const QByteArray &pdf);
// How many pictures (images of more than one bit per sample: logos) the page draws.
int sheetPictureCount(const QByteArray &pdf);
// The texts of the QR codes zbarimg reads in `image`.
QStringList qrCodeTexts(const QImage &image);

} // namespace velmora::test
