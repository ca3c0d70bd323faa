/*
 * Paints the clinic's prescriptions and referrals in two steps. A prepare function checks the
 * fonts, decodes the logo and resolves the texts into a SheetValues, then returns a closure that
 * paints on a paged device, be it a printer or a PDF writer. Painting first measures header,
 * strip, footer and signature, then shrinks and paginates the body into the height left, and last
 * draws page by page in points. The build functions fill a content struct and run both steps off
 * the UI thread. Fonts, the built-in logo and QR images are kept process-wide, each store behind
 * its own mutex.
 */
#include "velmora_pdf_builder.h"

#include "core/network/server_call_failure.h"
#include "core/utils/clock.h"
#include "core/utils/doctor_title.h"
#include "core/utils/off_thread.h"
#include "core/utils/picture_files.h"
#include "sheet_text.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSet>
#include <QTransform>
#include <QUrl>

#include <qrcodegen/qrcodegen.hpp>
#include <velmora/build_config.h>

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const QColor kDark(0x0F, 0x17, 0x2A);
const QColor kSlate(0x33, 0x41, 0x55);
const QColor kGrey(0x64, 0x74, 0x8B);
const QColor kRule(0xE2, 0xE8, 0xF0);
const QColor kStrip(0xF8, 0xFA, 0xFC);
// From here on the colours belong to the banded layout alone. kRxBorder and kRxAccent have the
// same values as two of the colours prescriptionSheet sets for the plain layout, so changing them
// in one place only makes the two prescriptions differ.
const QColor kBandNavy(0x14, 0x2B, 0x55);
const QColor kBandNight(0x06, 0x0D, 0x1F);
const QColor kBandBlue(0x93, 0xC5, 0xFD);
const QColor kRxBorder(0xBF, 0xDB, 0xFE);
const QColor kRxAccent(0x1D, 0x4E, 0xD8);

// 36 million pixels, about 144 MB when decoded at four bytes a pixel. The second limit is
// 4,194,304 pixels, 16 MiB at the same depth.
constexpr qint64 kMaxLogoPixels = 6000LL * 6000LL;
constexpr qint64 kCachedLogoPixels = 2048LL * 2048LL;
// The medication text shrinks to this size before a second page is started.
constexpr qreal kBodyFontFloor = 8.0;

// A font file is read again whenever its size or modification time differs from the last read (a
// missing asset fails the build); each distinct file is registered with the font database once per
// process.
void requireSheetFonts(const SheetAssets &assets) {
    // Guards both containers below, because sheets are prepared on worker threads and two builds
    // can arrive here together. It is released while a file is read: two threads may then read the
    // same font, but the second finds the bytes in `registered` and does not register them again.
    static QMutex mutex;
    // Keyed by content, not by path: a font file that was only touched, or a copy under another
    // path, is read again but adds nothing to the font database. The set holds the complete bytes
    // of each font for the life of the process.
    static QSet<QByteArray> registered;
    struct Read {
        qint64 size = -1;
        QDateTime modified;
    };
    static QHash<QString, Read> readFiles;
    for (const QString &path : {assets.regularFont, assets.boldFont}) {
        const QFileInfo info(path);
        {
            const QMutexLocker lock(&mutex);
            // The iterator is used only inside this locked scope, since an insert from another
            // thread could rehash the table and invalidate it. A path that is no longer a regular
            // file is not skipped even if it was read before, so the open below reports it.
            const auto it = readFiles.constFind(path);
            if (info.isFile() && it != readFiles.cend() && it->size == info.size() &&
                it->modified == info.lastModified())
                continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppException(u"تعذر قراءة خط الطباعة: "_s + path);
        const QByteArray bytes = file.readAll();
        if (bytes.isEmpty())
            throw AppException(u"تعذر قراءة خط الطباعة: "_s + path);
        const QMutexLocker lock(&mutex);
        // Check, registration and insert happen under one lock, so the same bytes cannot be
        // registered twice. addApplicationFontFromData answers a negative id for data it cannot
        // use; nothing is recorded then, and the next sheet tries the file again.
        if (!registered.contains(bytes)) {
            if (QFontDatabase::addApplicationFontFromData(bytes) < 0)
                throw AppException(u"خط الطباعة غير صالح: "_s + path);
            registered.insert(bytes);
        }
        readFiles.insert(path, {info.size(), info.lastModified()});
    }
    // Qt would silently draw with another family; the sheet must be Cairo or nothing.
    for (bool bold : {false, true}) {
        // QFontInfo describes the font that was actually matched, not the one asked for, which is
        // how a substitute shows up. This runs for each preparation, also when both files were
        // skipped above as unchanged.
        QFont font(u"Cairo"_s);
        font.setBold(bold);
        const QFontInfo info(font);
        if (info.family() != u"Cairo"_s || info.bold() != bold)
            throw AppException(u"الخط Cairo غير متوفر للطباعة"_s);
    }
}

// The logo goes to the sheet at print resolution (300 dpi) for the 56-point header box it fills; the
// faded watermark draws the same picture, so the PDF holds and encodes it once. Qt would otherwise
// JPEG-encode every pixel of the file, however small the box.
constexpr int kLogoShorterSide = 234; // ceil(56 pt * 300 / 72)

// A logo is refused when it is too large to be worth its memory in a 56-point box; decoded logos are
// kept between builds (a clinic prints with the same logo all day), except very large ones.
QImage decodeLogoFile(const QString &path) {
    // The path may be empty when the profile has no logo. Both prepare functions keep the result
    // as it is, and the sheets test it with isNull to choose between the picture and the monogram.
    return readPictureFile(
        path,
        {.maxPixels = kMaxLogoPixels, .maxShorterSide = kLogoShorterSide, .keptPixels = kCachedLogoPixels});
}

// The built-in logo is compiled in: decoded once per process, at the sheet's size.
QImage decodeShippedPng(const QString &path) {
    static QMutex mutex;
    static QHash<QString, QImage> decoded;
    // Held during the decoding as well, so builds that start together wait for one decode instead
    // of each doing their own. The returned QImage shares its pixels with the stored one.
    const QMutexLocker lock(&mutex);
    if (const auto it = decoded.constFind(path); it != decoded.cend())
        return *it;
    QImage image = readShippedPngImage(path);
    // Expanding makes the shorter side exactly 234 and lets the longer one exceed it: 1000 x 500
    // becomes 468 x 234. Fitting the longer side instead would leave too few pixels for the box,
    // which the picture has to cover completely. Smaller pictures are kept as they are, not
    // enlarged.
    if (std::min(image.width(), image.height()) > kLogoShorterSide)
        image = image.scaled(kLogoShorterSide, kLogoShorterSide, Qt::KeepAspectRatioByExpanding,
                             Qt::SmoothTransformation);
    decoded.insert(path, image);
    return image;
}

// Day, month and year without leading zeros, so day 5 of month 3 starts with 5/3. QString::number
// ignores the locale, which keeps the digits and the order the same on every computer.
QString dateText(const QDate &d) {
    return QString::number(d.day()) + u"/"_s + QString::number(d.month()) + u"/"_s +
           QString::number(d.year());
}

// The painter works in points: one scale by dpi/72, fonts sized for it (SheetText::font).
struct Page {
    // Both are references, so a Page must not outlive the painting it was made for. Width and
    // height are in points, like all the coordinates handed to its methods.
    QPainter &p;
    QPaintDevice &device;
    qreal width;
    qreal height;

    QFont font(bool bold, qreal pt) const { return SheetText::font(device, bold, pt); }
    // A width of 0 gives a text as wide as its longest paragraph, which the caption, the pill and
    // the booking text use to size themselves. A maxLines of 0 means no limit.
    SheetText text(QList<SheetText::Run> runs, qreal width, Qt::Alignment align, int maxLines = 0,
                   qreal spacing = 0) const {
        return SheetText(std::move(runs), width, align, maxLines, spacing, &device);
    }
    SheetText text(const QString &s, bool bold, qreal pt, const QColor &color, qreal width,
                   Qt::Alignment align, int maxLines = 0, qreal spacing = 0) const {
        return text({{s, font(bold, pt), color}}, width, align, maxLines, spacing);
    }
    void fill(const QRectF &r, const QColor &c) const { p.fillRect(r, c); }
    // A negative `w` stands for the full page width, so the two-colour-band rules need only a
    // position and a height, while the signature lines pass their own x and width.
    void rule(qreal y, qreal h, const QColor &c, qreal x = 0, qreal w = -1) const {
        p.fillRect(QRectF(x, y, w < 0 ? width : w, h), c);
    }
};

// Needed after begin and again after each newPage. scale multiplies onto the current transform, so
// without the reset the second page would be scaled twice. On a 1200 dpi device one point becomes
// 1200 / 72, about 16.7 device pixels.
void startPage(QPainter &painter, QPaintDevice &device) {
    painter.resetTransform();
    painter.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

// Cropped to fill the box, with rounded corners.
void drawCroppedImage(QPainter &p, const QImage &image, const QRectF &box, qreal radius) {
    // The picture is scaled until it covers the box, centred, and cut by the clip: a 468 x 234
    // logo in a 56-point box is drawn 112 x 56 and loses 28 points on either side. Callers pass
    // only non-null images, and save and restore keep the clip from reaching what is drawn next.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    p.setClipPath(clip);
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    p.drawImage(target, image);
    p.restore();
}

// Centred on `area`: the logo faded, else the text turned 0.5 radian clockwise as seen on the sheet.
void drawWatermark(const Page &pg, const QRectF &area, const QImage &logo, const QString &text,
                   const QColor &color, qreal textOpacity) {
    QPainter &p = pg.p;
    p.save();
    if (!logo.isNull()) {
        // The logo has its own fixed opacity and ignores `textOpacity`, `text` and `color`. It is
        // fitted whole into 200 x 200 points, so a 468 x 234 logo is drawn 200 x 100.
        p.setOpacity(0.07);
        const QSizeF s = QSizeF(logo.size()).scaled(QSizeF(200, 200), Qt::KeepAspectRatio);
        p.drawImage(QRectF(area.center().x() - s.width() / 2, area.center().y() - s.height() / 2, s.width(),
                           s.height()),
                    logo);
    } else {
        p.setOpacity(textOpacity);
        const SheetText t = pg.text(text, true, 52, color, area.width(), Qt::AlignHCenter);
        // The origin moves to the centre before the turn, so the text rotates about the middle of
        // the area, by about 28.6 degrees. The layout is as wide as the area with the text centred
        // in it, hence the start at minus half that width.
        p.translate(area.center());
        p.rotate(0.5 * 180.0 / M_PI); // y points down: a positive angle turns clockwise on the sheet
        t.draw(p, QPointF(-area.width() / 2, -t.height() / 2));
    }
    p.restore();
}

void drawMonogram(const Page &pg, const QRectF &box, const QColor &fill, const QColor *border, qreal radius,
                  qreal pt, const QColor &letter) {
    QPainter &p = pg.p;
    p.save();
    QPainterPath path;
    // Pulled in by half a point on each side so that the 1-point outline, which straddles its
    // path, stays inside the box. A null `border` leaves only the filled shape.
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, fill);
    if (border) {
        p.setPen(QPen(*border, 1));
        p.drawPath(path);
    }
    p.restore();
    const SheetText v = pg.text(u"V"_s, true, pt, letter, box.width(), Qt::AlignHCenter);
    v.draw(p, QPointF(box.left(), box.center().y() - v.height() / 2));
}

// A handset in place of "📞": Cairo has no such glyph and no emoji font can be assumed.
void drawPhoneIcon(QPainter &p, const QRectF &box, const QColor &color) {
    p.save();
    p.translate(box.topLeft());
    // The path below is written on a 24 x 24 grid and this scale maps the grid onto the box. For
    // the 9.5-point icon of the banded header one grid unit is about 0.4 point.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPainterPath path;
    path.moveTo(6.6, 10.8);
    path.cubicTo(8.0, 13.6, 10.4, 16.0, 13.2, 17.4);
    path.lineTo(15.4, 15.2);
    path.cubicTo(15.7, 14.9, 16.1, 14.8, 16.4, 15.0);
    path.cubicTo(17.5, 15.4, 18.7, 15.6, 20.0, 15.6);
    path.cubicTo(20.6, 15.6, 21.0, 16.0, 21.0, 16.6);
    path.lineTo(21.0, 20.0);
    path.cubicTo(21.0, 20.6, 20.6, 21.0, 20.0, 21.0);
    path.cubicTo(10.6, 21.0, 3.0, 13.4, 3.0, 4.0);
    path.cubicTo(3.0, 3.4, 3.4, 3.0, 4.0, 3.0);
    path.lineTo(7.5, 3.0);
    path.cubicTo(8.1, 3.0, 8.5, 3.4, 8.5, 4.0);
    path.cubicTo(8.5, 5.3, 8.7, 6.5, 9.1, 7.6);
    path.cubicTo(9.2, 7.9, 9.1, 8.3, 8.9, 8.6);
    path.closeSubpath();
    p.fillPath(path, color);
    p.restore();
}

// One image pixel per module, scaled without smoothing: a PDF device writes it as a 1-bit black and
// white image of a few bytes, which viewers and printers scale without blurring. On a fine enough
// device the modules sit on whole device pixels, so every module prints equally wide.
void drawQr(QPainter &p, const QRectF &box, const QString &text) {
    const QImage qr = qrCodeImage(text);
    const int n = qr.width();
    // The largest square that fits, kept at the top left of the box: modules must stay square even
    // if the box is not.
    QRectF target(box.topLeft(), QSizeF(1, 1) * std::min(box.width(), box.height()));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QTransform world = p.worldTransform();
    // Snapping to whole pixels works only without rotation or shear and with the same positive
    // scale on both axes. Under another transform, or with different horizontal and vertical
    // resolutions, the code is drawn in the plain target above.
    if (world.type() <= QTransform::TxScale && world.m11() > 0 && world.m11() == world.m22()) {
        // Device pixels per module. For 29 modules in 44 points, 1200 dpi gives 25.29, and cutting
        // it to 25 keeps 98.9 percent of the size, so it snaps. 300 dpi gives 6.32, where 6 would
        // keep only 94.9 percent, so the unsnapped square is used.
        const qreal deviceCell = target.width() / n * world.m11();
        const qreal snapped = std::floor(deviceCell);
        if (snapped >= 1 && snapped / deviceCell >= 0.98) {
            // Moves the origin in by half of what the shrinking took off, to keep the code
            // centred: 0.29 x 29 / 2, about 4 pixels, in the 1200 dpi case. The target is then in
            // device pixels, so the transform has to be reset before drawing; restore brings the
            // point scale back.
            const QPointF origin = world.map(box.topLeft()) + QPointF(1, 1) * (deviceCell - snapped) * n / 2;
            target = QRectF(std::round(origin.x()), std::round(origin.y()), snapped * n, snapped * n);
            p.resetTransform();
        }
    }
    p.drawImage(target, qr);
    p.restore();
}

// The body column shared by both layouts: sections, the labelled body box that may run onto further
// pages, and the signature, which closes the last page.
struct Section {
    SheetText label; // gap 3 below
    SheetText value;
    // The 3 is the gap drawBody leaves between label and value. The gap of 10 after a section is
    // not part of this height; sectionsHeight and drawBody add it themselves.
    qreal height() const { return label.height() + 3 + value.height(); }
};

// The body's texts, already laid out, shared by measuring and drawing. The gaps 3, 10 and 5 and
// the box inset of 10 appear both in the height functions and in drawBody, so a change to one must
// be made in the other, or text runs past the space reserved for it.
struct BodyParts {
    QList<Section> sections; // each followed by gap 10
    std::optional<SheetText> bodyLabel;
    std::optional<SheetText> box; // the body text; inset 10
    qreal boxSpacing = 0;
    QColor boxBorder;
    std::optional<QColor> boxFill;
    qreal signatureHeight = 0;
};

qreal sectionsHeight(const BodyParts &b) {
    qreal h = 0;
    // The last section counts its gap too, because that gap separates it from the body label.
    for (const Section &s : b.sections)
        h += s.height() + 10;
    return h;
}

qreal labelHeight(const BodyParts &b) {
    return b.bodyLabel ? b.bodyLabel->height() + 5 : 0;
}

// Line ranges [first, last) of the body text per page; empty when there is no body box.
QList<QPair<int, int>> paginateBox(const BodyParts &b, qreal inner) {
    QList<QPair<int, int>> pages;
    if (!b.box)
        return pages;
    const int count = b.box->lineCount();
    int first = 0;
    bool firstPage = true;
    while (true) {
        // The 20 is the box inset above and below the text. Sections and label take room only on
        // the first page; further pages give their whole height to the box.
        qreal avail = inner - 20 - (firstPage ? sectionsHeight(b) + labelHeight(b) : 0);
        int last = first;
        qreal used = 0;
        // lineAdvance includes the spacing after a line when another follows, so a line moves on
        // if that spacing no longer fits, even where its own height would. The 0.01 absorbs
        // rounding in the sums, which could otherwise push off a line that fits exactly.
        while (last < count && used + b.box->lineAdvance(last) <= avail + 0.01) {
            used += b.box->lineAdvance(last);
            ++last;
        }
        if (last == first && last < count)
            last = first + 1; // a line taller than a page still has to go somewhere
        if (last >= count) {
            // Five lines of height 16 with spacing 4 use 96 points. With 100 available and a
            // signature of 30 they fit, but not together with it, so the pages become [0, 4) and
            // [4, 5) and the signature closes the second page with a line of text above it.
            if (used + b.signatureHeight > avail + 0.01 && last - first > 1) {
                --last; // the signature needs room: carry one line over with it
            }
        }
        pages.append({first, last});
        if (last >= count)
            break;
        first = last;
        firstPage = false;
    }
    return pages;
}

// A callback because the two layouts sign differently while drawBody alone knows which page is
// last. What it draws upwards from `bottom` must be as high as signatureHeight says, since
// pagination reserved just that.
struct SigDraw {
    std::function<void(const Page &, qreal bottom)> draw; // draws ending at `bottom`
};

// Draws the body band of page `index` into `area` (already inset).
void drawBody(const Page &pg, const BodyParts &b, const QList<QPair<int, int>> &pages, int index,
              const QRectF &area, const SigDraw &sig) {
    QPainter &p = pg.p;
    qreal y = area.top();
    if (index == 0) {
        for (const Section &s : b.sections) {
            s.label.draw(p, QPointF(area.left(), y));
            s.value.draw(p, QPointF(area.left(), y + s.label.height() + 3));
            y += s.height() + 10;
        }
        if (b.bodyLabel) {
            b.bodyLabel->draw(p, QPointF(area.left(), y));
            y += b.bodyLabel->height() + 5;
        }
    }
    if (b.box && index < pages.size()) {
        const auto [first, last] = pages[index];
        const qreal textH = b.box->rangeHeight(first, last);
        // The box is as high as the lines on this page plus its insets, not as high as the band,
        // so a short text gets a short box and each page of a long one gets a closed frame of its
        // own.
        const QRectF boxRect(area.left(), y, area.width(), textH + 20);
        p.save();
        QPainterPath path;
        path.addRoundedRect(boxRect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        if (b.boxFill)
            p.fillPath(path, *b.boxFill);
        p.setPen(QPen(b.boxBorder, 1));
        p.drawPath(path);
        p.restore();
        b.box->drawRange(p, QPointF(area.left() + 10, y + 10), first, last);
    }
    // Without a body text `pages` is empty; max then makes page 0 the last page, so a sheet with
    // nothing but sections is still signed.
    const bool lastPage = index == std::max<qsizetype>(pages.size(), 1) - 1;
    if (lastPage)
        sig.draw(pg, area.bottom());
}

// Shrinks the body font step by step until everything fits one page or the floor is reached.
template <class MakeBox> void fitBody(BodyParts &b, qreal inner, qreal startPt, MakeBox makeBox) {
    // Sections, label and signature height must be set before, as they count towards `needed`. The
    // text is laid out anew at each size: from 11 points that is at most seven tries, down to 8.0.
    // The box keeps the last size tried even if it is still too high, and paginateBox then spreads
    // it over pages.
    for (qreal pt = startPt;; pt -= 0.5) {
        b.box = makeBox(pt);
        const qreal needed = sectionsHeight(b) + labelHeight(b) + b.box->height() + 20 + b.signatureHeight;
        if (needed <= inner + 0.01 || pt - 0.5 < kBodyFontFloor)
            return;
    }
}

// Everything the painters need, resolved beforehand, so painting reads no file and no clock. An
// empty phone, header line, booking text or footer note leaves its row out. The email, address and
// download link are filled for the plain layout only.
struct SheetValues {
    QString clinicName;
    QString doctorName;
    QString phone;
    QString email;
    QString booking;
    QString address;
    QString headerLine;
    QString footerNote;
    bool watermarkOn = false;
    QString watermarkText;
    QImage logo;
    QString date;
    QString downloadUrl;
};

// All texts are laid out once before the page loop and drawn again on each page, so header, strip
// and footer have the same height throughout and one body area holds for every page.
void paintVelmoraSheet(QPagedPaintDevice &device, const VelmoraSheetContent &c, const SheetValues &v) {
    QPainter painter;
    if (!painter.begin(&device))
        throw AppException(u"تعذر بدء رسم الورقة"_s);
    startPage(painter, device);
    // Device pixels converted to points: an A5 sheet is about 420 x 595 whatever the resolution.
    const Page pg{painter, device, device.width() * 72.0 / device.logicalDpiX(),
                  device.height() * 72.0 / device.logicalDpiY()};
    const qreal W = pg.width;
    // SheetText lays out right to left, and there Qt mirrors a plain AlignLeft or AlignRight.
    // AlignAbsolute keeps them as physical sides; without it title and date would move to the
    // right and the clinic's texts to the left.
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignAbsolute;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignAbsolute;

    // Header.
    const qreal headerInner = W - 32;
    // What remains beside the 120-point title, the 56-point logo and the gaps of 12 and 8. On a
    // 420-point page that is 388 - 196 = 192, running from x = 148 to 340, 8 points before the
    // logo.
    const qreal blockW = headerInner - 120 - 12 - 8 - 56;
    const SheetText title = pg.text(c.title, true, 12, kDark, 120, left);
    QList<std::pair<qreal, SheetText>> block; // (gap above, text)
    block.append({0, pg.text(v.clinicName, true, 14, kDark, blockW, right, 2)});
    if (!v.headerLine.isEmpty())
        block.append({3, pg.text(v.headerLine, false, 9, kSlate, blockW, right, 3)});
    // The first row that has a value takes these 4 on top of its own 3 and stands 7 below the
    // clinic lines; later rows stand 3 apart. A skipped row does not use the gap up.
    qreal gapBeforeRows = 4;
    auto hRow = [&](const QString &label, const QString &value) {
        if (value.isEmpty())
            return;
        block.append(
            {gapBeforeRows + 3, pg.text(label + u": "_s + value, false, 9.2, kSlate, blockW, right, 2)});
        gapBeforeRows = 0;
    };
    hRow(u"الطبيب"_s, v.doctorName.isEmpty() ? QString() : withDoctorTitle(v.doctorName));
    hRow(u"الهاتف"_s, v.phone);
    hRow(u"البريد"_s, v.email);
    qreal blockH = gapBeforeRows; // 4 when no row took the gap after the clinic lines
    for (const auto &[gap, t] : block)
        blockH += gap + t.height();
    const qreal headerH = 14 + std::max({title.height(), blockH, qreal(56)}) + 14;

    // Information strip.
    const SheetText date = pg.text(u"التاريخ: "_s + v.date, false, 9, kGrey, W - 32, left);
    const QString patient = c.patientName.trimmed().isEmpty() ? u"—"_s : c.patientName.trimmed();
    const SheetText patientText = pg.text(
        {{u"المريض: "_s, pg.font(false, 9), kGrey}, {patient, pg.font(true, 10), kDark}}, W - 32, right);
    const qreal stripH = 8 + std::max(date.height(), patientText.height()) + 8;

    // Footer.
    const SheetText caption = pg.text(u"حمل تطبيق ZAN DOCTOR"_s, true, 7.2, kSlate, 0, Qt::AlignHCenter);
    // The column is as wide as the QR frame or the caption under it, whichever is wider, and the
    // code is centred in it. The footer texts get what remains after a gap of 12.
    const qreal qrW = std::max<qreal>(50, caption.naturalWidth());
    const qreal qrH = 50 + 3 + caption.height();
    const qreal footColW = W - 32 - 12 - qrW;
    QList<std::pair<qreal, SheetText>> foot;
    if (!v.booking.isEmpty())
        foot.append({0, pg.text(u"للحجز: "_s + v.booking, false, 8, kSlate, footColW, right)});
    if (!v.address.isEmpty())
        foot.append({foot.isEmpty() ? 0 : 2,
                     pg.text(u"العنوان: "_s + v.address, false, 8, kSlate, footColW, right, 2)});
    if (!v.footerNote.isEmpty())
        foot.append({foot.isEmpty() ? 0 : 2, pg.text(v.footerNote, false, 8, kSlate, footColW, right, 3)});
    qreal footColH = 0;
    for (const auto &[gap, t] : foot)
        footColH += gap + t.height();
    const qreal footerH = 10 + std::max(footColH, qrH) + 10;

    // Body.
    const qreal bodyTop = headerH + stripH + 0.5;
    const qreal bodyH = pg.height - bodyTop - 0.5 - footerH;
    // Inset by 16 at the sides, 14 above and 10 below, which makes the 24 taken off the height.
    const QRectF bodyArea(16, bodyTop + 14, W - 32, bodyH - 24);
    BodyParts body;
    for (const auto &[label, value] : c.lines) {
        const QString val = value.trimmed();
        // A line with a blank value is dropped together with its label, so the content functions
        // can pass empty fields on without checking them.
        if (val.isEmpty())
            continue;
        body.sections.append({pg.text(label, true, 10, kGrey, bodyArea.width(), right),
                              pg.text(val, false, 11, kDark, bodyArea.width(), right, 0, 3)});
    }
    const QString bodyText = c.bodyText.trimmed();
    if (!bodyText.isEmpty()) {
        body.bodyLabel = pg.text(c.bodyLabel, true, 10, kGrey, bodyArea.width(), right);
        body.boxBorder = c.palette.border;
        if (!c.noMedicationFill)
            body.boxFill = c.palette.fill;
    }
    const QString sigName = v.doctorName.isEmpty() ? u"توقيع الطبيب"_s : withDoctorTitle(v.doctorName);
    const SheetText sigLine = pg.text(sigName, true, 10, kDark, 280, Qt::AlignHCenter);
    const SheetText sigCaption = pg.text(u"التوقيع"_s, false, 8, kGrey, 280, Qt::AlignHCenter);
    // The mirror image of the callback below: 8 under the caption, the caption, 3, the 0.6 rule,
    // 4, then the name. Change both together.
    body.signatureHeight = sigLine.height() + 4 + 0.6 + 3 + sigCaption.height() + 8;
    if (!bodyText.isEmpty()) {
        fitBody(body, bodyArea.height(), 11, [&](qreal pt) {
            return pg.text(bodyText, false, pt, kDark, bodyArea.width() - 20, right, 0, 4);
        });
    }
    const QList<QPair<int, int>> pages = paginateBox(body, bodyArea.height());
    // Works from the bottom up and ends at the top of the name. It captures the measured texts by
    // reference, which holds because it is used only before this function returns.
    const SigDraw sig{[&](const Page &page, qreal bottom) {
        qreal y = bottom - 8 - sigCaption.height();
        sigCaption.draw(page.p, QPointF(16, y));
        y -= 3 + 0.6;
        page.rule(y, 0.6, kDark, 16, 280);
        y -= 4 + sigLine.height();
        sigLine.draw(page.p, QPointF(16, y));
    }};

    // One page even without a body text: header, strip, footer and signature are still printed.
    const int pageCount = std::max<int>(pages.size(), 1);
    for (int index = 0; index < pageCount; ++index) {
        if (index > 0) {
            if (!device.newPage())
                throw AppException(u"تعذر بدء صفحة جديدة"_s);
            startPage(painter, device);
        }
        // Painting order is stacking order: this fill has to come first and the watermark right
        // after it, so that the texts lie on top of the watermark and not under it.
        pg.fill(QRectF(0, 0, W, pg.height), Qt::white);
        if (v.watermarkOn)
            drawWatermark(pg, QRectF(0, 0, W, pg.height), v.logo, v.watermarkText, c.palette.accent, 0.05);

        title.draw(painter, QPointF(16, 14));
        qreal y = 14;
        for (const auto &[gap, t] : block) {
            y += gap;
            t.draw(painter, QPointF(16 + 120 + 12, y));
            y += t.height();
        }
        const QRectF logoBox(W - 16 - 56, 14, 56, 56);
        if (!v.logo.isNull())
            drawCroppedImage(painter, v.logo, logoBox, 8);
        else
            drawMonogram(pg, logoBox, kStrip, &kRule, 8, 16, kDark);

        pg.fill(QRectF(0, headerH, W, stripH), kStrip);
        const qreal stripInner = stripH - 16;
        date.draw(painter, QPointF(16, headerH + 8 + (stripInner - date.height()) / 2));
        patientText.draw(painter, QPointF(16, headerH + 8 + (stripInner - patientText.height()) / 2));
        pg.rule(headerH + stripH, 0.5, kRule);

        drawBody(pg, body, pages, index, bodyArea, sig);

        const qreal footerTop = pg.height - footerH;
        pg.rule(footerTop - 0.5, 0.5, kRule);
        // Texts and QR column are both measured from the bottom and end 10 points above the page
        // edge, so the lower of the two leaves its free space at the top.
        qreal fy = pg.height - 10 - footColH;
        for (const auto &[gap, t] : foot) {
            fy += gap;
            t.draw(painter, QPointF(16 + qrW + 12, fy));
            fy += t.height();
        }
        const qreal qrTop = pg.height - 10 - qrH;
        const QRectF qrBox(16 + (qrW - 50) / 2, qrTop, 50, 50);
        painter.save();
        QPainterPath frame;
        frame.addRoundedRect(qrBox.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.fillPath(frame, Qt::white);
        painter.setPen(QPen(kSlate, 1));
        painter.drawPath(frame);
        painter.restore();
        // The frame is 50 points wide and the inset of 3 leaves 44 for the code, which keeps a
        // white rim between its dark modules and the outline.
        drawQr(painter, qrBox.adjusted(3, 3, -3, -3), v.downloadUrl);
        caption.drawCentred(painter, QPointF(16 + qrW / 2, qrTop + 53));
    }
    // Ended by hand because the destructor would also finish the painting but could not report
    // that it failed.
    if (!painter.end())
        throw AppException(u"تعذر إنهاء رسم الورقة"_s);
}

// Follows the same course as paintVelmoraSheet and shares its body code, with coloured bands,
// margins of 14 in header and footer, and a booking text and note in place of the QR code.
void paintBandedSheet(QPagedPaintDevice &device, const BandedPrescriptionContent &c, const SheetValues &v) {
    QPainter painter;
    if (!painter.begin(&device))
        throw AppException(u"تعذر بدء رسم الورقة"_s);
    startPage(painter, device);
    const Page pg{painter, device, device.width() * 72.0 / device.logicalDpiX(),
                  device.height() * 72.0 / device.logicalDpiY()};
    const qreal W = pg.width;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignAbsolute;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignAbsolute;
    const QColor white = Qt::white;

    // Header band.
    const SheetText pillText = pg.text(u"وصفة طبية"_s, true, 9, white, 0, Qt::AlignHCenter);
    // The pill adds 8 points on each side of its text and 4 above and below. It must be measured
    // before the block, whose width is what pill, logo and margins leave over.
    const QSizeF pill(pillText.naturalWidth() + 16, pillText.height() + 8);
    const qreal blockW = W - 28 - pill.width() - 10 - 10 - 48;
    QList<std::pair<qreal, SheetText>> block;
    block.append({0, pg.text(v.clinicName.isEmpty() ? u"العيادة"_s : v.clinicName, true, 14, white, blockW,
                             right, 3)});
    if (!v.headerLine.isEmpty())
        block.append({0, pg.text(v.headerLine, false, 9, kBandBlue, blockW, right, 4)});
    // Taken by the first of doctor and phone that is present: the doctor stands 4 below the lines
    // above and the phone 2 below the doctor, or 6 when it comes alone. With neither, the 4 still
    // counts in the block height.
    qreal gap = 4;
    if (!v.doctorName.isEmpty()) {
        block.append({gap, pg.text(withDoctorTitle(v.doctorName), false, 9.5, kBandBlue, blockW, right, 6)});
        gap = 0;
    }
    const qreal iconSize = 9.5;
    // Stays -1 without a phone, so the drawing loop matches no entry. The phone text is laid out
    // narrower by the icon and a gap of 3, which keeps the right end of the block free for the
    // icon.
    int phoneIndex = -1;
    if (!v.phone.isEmpty()) {
        phoneIndex = block.size();
        block.append({gap + 2, pg.text(v.phone, false, 9.5, kBandBlue, blockW - iconSize - 3, right, 3)});
        gap = 0;
    }
    qreal blockH = gap;
    for (const auto &[g, t] : block)
        blockH += g + t.height();
    const qreal headerH = 12 + std::max({pill.height(), blockH, qreal(48)}) + 10;

    // Strip.
    const SheetText date = pg.text(u"التاريخ: "_s + v.date, false, 9, kGrey, W - 28, left);
    const QString patient = c.patientName.trimmed().isEmpty() ? u"—"_s : c.patientName.trimmed();
    const SheetText patientText = pg.text(
        {{u"المريض: "_s, pg.font(false, 9), kGrey}, {patient, pg.font(true, 10), kDark}}, W - 28, right);
    const qreal stripTop = headerH + 0.5;
    const qreal stripH = 7 + std::max(date.height(), patientText.height()) + 7;

    // Footer band.
    std::optional<SheetText> booking;
    if (!v.booking.isEmpty())
        booking = pg.text(u"للحجز: "_s + v.booking, false, 8, kBandBlue, 0, right);
    // The booking text keeps its natural width and the note wraps in the rest. With a booking text
    // of 120 points on a 420-point page the note gets 420 - 28 - 120 - 10 = 262.
    const qreal bookingW = booking ? booking->naturalWidth() : 0;
    std::optional<SheetText> note;
    if (!v.footerNote.isEmpty())
        note = pg.text(v.footerNote, false, 8, kBandBlue, W - 28 - bookingW - (booking ? 10 : 0), right, 3);
    const qreal footerH =
        10 + std::max(booking ? booking->height() : qreal(0), note ? note->height() : qreal(0)) + 10;

    // Body.
    const qreal bodyTop = stripTop + stripH + 0.5;
    const qreal bodyH = pg.height - bodyTop - 0.5 - footerH;
    const QRectF bodyArea(16, bodyTop + 14, W - 32, bodyH - 24);
    BodyParts body;
    for (const auto &[label, value] : {std::pair{u"سبب الزيارة"_s, c.visitReason.trimmed()},
                                       std::pair{u"التشخيص"_s, c.diagnosis.trimmed()}}) {
        if (value.isEmpty())
            continue;
        body.sections.append({pg.text(label, true, 10, kGrey, bodyArea.width(), right),
                              pg.text(value, false, 11, kDark, bodyArea.width(), right, 0, 3)});
    }
    const QString meds = c.medications.trimmed();
    if (!meds.isEmpty()) {
        body.bodyLabel = pg.text(u"الدواء والتعليمات"_s, true, 10, kGrey, bodyArea.width(), right);
        body.boxBorder = kRxBorder;
    }
    const SheetText sigLine =
        pg.text(v.doctorName.isEmpty() ? u"توقيع الطبيب"_s : withDoctorTitle(v.doctorName), false, 10, kGrey,
                bodyArea.width(), right, 6);
    // Matches the callback below: 8 free at the bottom, the 0.5 rule, 4, then the name. Here the
    // name stands above a rule across the whole body and has no caption.
    body.signatureHeight = sigLine.height() + 4 + 0.5 + 8;
    if (!meds.isEmpty()) {
        // Starts at 10.5, so at most six sizes are tried before the text is split over pages.
        fitBody(body, bodyArea.height(), 10.5, [&](qreal pt) {
            return pg.text(meds, false, pt, kDark, bodyArea.width() - 20, right, 0, 4);
        });
    }
    const QList<QPair<int, int>> pages = paginateBox(body, bodyArea.height());
    const SigDraw sig{[&](const Page &page, qreal bottom) {
        qreal y = bottom - 8 - 0.5;
        page.rule(y, 0.5, kDark, bodyArea.left(), bodyArea.width());
        y -= 4 + sigLine.height();
        sigLine.draw(page.p, QPointF(bodyArea.left(), y));
    }};

    const int pageCount = std::max<int>(pages.size(), 1);
    for (int index = 0; index < pageCount; ++index) {
        if (index > 0) {
            if (!device.newPage())
                throw AppException(u"تعذر بدء صفحة جديدة"_s);
            startPage(painter, device);
        }
        pg.fill(QRectF(0, 0, W, pg.height), kBandNavy);
        const QRectF whiteArea(0, 134, W, pg.height - 134 - 48);
        pg.fill(whiteArea, white);
        pg.fill(QRectF(0, pg.height - 48, W, 48), kBandNight);
        if (v.watermarkOn)
            drawWatermark(pg, whiteArea, v.logo, v.watermarkText, kRxAccent, 0.05);

        // The navy band is laid again at its measured height. A long clinic name or header line
        // can make the header higher than the 134 points left above the white area, and its last
        // lines would then be light text on white.
        pg.fill(QRectF(0, 0, W, headerH), kBandNavy);
        const QRectF pillRect(14, 12, pill.width(), pill.height());
        painter.save();
        QPainterPath pillPath;
        pillPath.addRoundedRect(pillRect, pill.height() / 2, pill.height() / 2);
        painter.fillPath(pillPath, QColor(255, 255, 255, int(0.15 * 255)));
        painter.setPen(QPen(QColor(255, 255, 255, int(0.25 * 255)), 1));
        painter.drawPath(pillPath);
        painter.restore();
        pillText.drawCentred(painter, QPointF(pillRect.center().x(), pillRect.top() + 4));

        const qreal blockX = 14 + pill.width() + 10;
        qreal y = 12;
        for (int i = 0; i < block.size(); ++i) {
            const auto &[g, t] = block[i];
            y += g;
            t.draw(painter, QPointF(blockX, y));
            if (i == phoneIndex) {
                // Placed at the right end of the block and centred on the first line only, so the
                // icon stays beside the start of the number if the phone text wraps.
                const qreal ix = blockX + blockW - iconSize;
                drawPhoneIcon(painter,
                              QRectF(ix, y + (t.firstLineHeight() - iconSize) / 2, iconSize, iconSize),
                              kBandBlue);
            }
            y += t.height();
        }
        const QRectF logoBox(W - 14 - 48, 12, 48, 48);
        if (!v.logo.isNull())
            drawCroppedImage(painter, v.logo, logoBox, 6);
        else
            drawMonogram(pg, logoBox, QColor(255, 255, 255, int(0.12 * 255)), nullptr, 8, 22, white);

        pg.rule(headerH, 0.5, kRule);
        pg.fill(QRectF(0, stripTop, W, stripH), kStrip);
        const qreal stripInner = stripH - 14;
        date.draw(painter, QPointF(14, stripTop + 7 + (stripInner - date.height()) / 2));
        patientText.draw(painter, QPointF(14, stripTop + 7 + (stripInner - patientText.height()) / 2));
        pg.rule(stripTop + stripH, 0.5, kRule);
        pg.fill(QRectF(0, bodyTop, W, bodyH), white);

        drawBody(pg, body, pages, index, bodyArea, sig);

        const qreal footerTop = pg.height - footerH;
        pg.rule(footerTop - 0.5, 0.5, kRule);
        pg.fill(QRectF(0, footerTop, W, footerH), kBandNight);
        const qreal footInner = footerH - 20;
        // Set against the right margin by its natural width. The note starts at the left margin,
        // and both are centred in the height of the taller one.
        if (booking)
            booking->draw(painter,
                          QPointF(W - 14 - bookingW, footerTop + 10 + (footInner - booking->height()) / 2));
        if (note)
            note->draw(painter, QPointF(14, footerTop + 10 + (footInner - note->height()) / 2));
    }
    if (!painter.end())
        throw AppException(u"تعذر إنهاء رسم الورقة"_s);
}

// An exception from `paint` leaves through here, so the caller gets either a complete document or
// the error. The inner scope ends the writer before the buffer is read.
QByteArray renderPdf(const SheetPainter &paint, const QPageLayout &format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // Only size and orientation of `format` are used. The margins are dropped because the
        // layouts bring their own and read the device's width as that of the whole sheet; margins
        // here would narrow the drawing and shift the bands away from the paper's edge.
        writer.setPageLayout(QPageLayout(format.pageSize(), format.orientation(), QMarginsF()));
        writer.setPageMargins(QMarginsF());
        writer.setCreator(u"ZAN DOCTOR"_s);
        paint(writer);
    }
    return buffer.data();
}

} // namespace

QImage qrCodeImage(const QString &text) {
    static QMutex mutex;
    static QHash<QString, QImage> encoded;
    // Also held while encoding, so a text asked for by two builds at once is encoded once. The
    // text is the same for sheet after sheet, which is why keeping a few images pays.
    const QMutexLocker lock(&mutex);
    if (const auto it = encoded.constFind(text); it != encoded.cend())
        return *it;

    // Low error correction needs the fewest modules, so each prints larger in the small box. A
    // text too long for the largest QR code makes encodeText throw.
    const qrcodegen::QrCode qr =
        qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::LOW);
    const int n = qr.getSize();
    QImage image(n, n, QImage::Format_Mono);
    // Pixels of a mono image are indexes into this table: 0 is black and 1 is white. The image is
    // filled with 1 and the dark modules are then set to 0.
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(1);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (qr.getModule(x, y))
                image.setPixel(x, y, 0);
    // A full store is emptied as a whole, which limits it to 16 images without tracking their use.
    // Images handed out earlier stay valid, since QImage shares its data by reference count.
    if (encoded.size() >= 16)
        encoded.clear();
    encoded.insert(text, image);
    return image;
}

// For the builders that take no user. prepareVelmoraSheet looks at the user only where the profile
// has no clinic name or no doctor name, so with both filled in this user leaves no trace on the
// sheet.
UserModel _fallbackUser() {
    UserModel u;
    u.id = 0;
    u.role = QString();
    return u;
}

QPageLayout defaultSheetPageFormat() {
    // The margins matter only to callers that read them from the layout; renderPdf drops them.
    return QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Portrait, QMarginsF(56.69, 56.69, 56.69, 56.69),
                       QPageLayout::Point);
}

QString appDownloadPageUrl() {
    QUrl url(QString::fromUtf8(build::kDownloadPageUrl));
    // Path, query and fragment of the configured address are replaced, so only its scheme and host
    // part carry over into the link. A null query also removes the question mark, which keeps the
    // QR code short.
    url.setPath(u"/app-download"_s);
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString();
}

SheetPainter prepareVelmoraSheet(VelmoraSheetContent c, const SheetAssets &assets) {
    // Comes first, so a missing or unusable font stops the sheet before a logo is decoded and long
    // before a printer or file is touched.
    requireSheetFonts(assets);
    SheetValues v;
    const QString logoPath = c.profile.logoPath.value_or(QString()).trimmed();
    v.logo = decodeLogoFile(logoPath);
    // showLogo decides on the built-in logo only; a readable clinic logo is used whatever the flag
    // says. If both steps leave the image null, the sheet shows the monogram, and the watermark
    // uses its text.
    if (v.logo.isNull() && c.printTemplate.showLogo)
        v.logo = decodeShippedPng(assets.builtInLogo);
    // The profile's name wins if it is more than spaces, then the clinic of the user's doctor
    // record, then a general word for clinic. The doctor's name below falls back to the user's
    // name in the same way.
    const QString clinic = c.profile.clinicName.trimmed();
    if (!clinic.isEmpty())
        v.clinicName = clinic;
    else if (c.user.doctor)
        v.clinicName = c.user.doctor->clinicName;
    else
        v.clinicName = u"العيادة"_s;
    const QString doctor = c.profile.doctorDisplayName.trimmed();
    v.doctorName = doctor.isEmpty() ? c.user.name : doctor;
    v.phone = c.profile.phone;
    v.email = c.profile.email;
    v.booking = c.profile.footerBookingDisplay().trimmed();
    v.address = c.profile.clinicAddress.trimmed();
    v.headerLine = c.printTemplate.headerLine.value_or(QString());
    v.footerNote = c.printTemplate.footerNote;
    v.watermarkOn = c.printTemplate.watermarkOn();
    v.watermarkText = c.printTemplate.watermarkText;
    // Read now, not while painting: a painter kept past midnight still prints the day it was
    // prepared.
    v.date = dateText(Clock::instance().now().date());
    v.downloadUrl = appDownloadPageUrl();
    // The closure owns its content and values, so it can run later and on another thread. The
    // paint function takes them by const reference, which allows running it more than once.
    return
        [c = std::move(c), v = std::move(v)](QPagedPaintDevice &device) { paintVelmoraSheet(device, c, v); };
}

SheetPainter prepareBandedPrescriptionSheet(BandedPrescriptionContent c, const SheetAssets &assets) {
    requireSheetFonts(assets);
    SheetValues v;
    // Only the clinic's own logo; when it cannot be used the sheet falls back to the monogram like the
    // sheet layout, so an offline clinic with a damaged logo file can still print.
    v.logo = decodeLogoFile(c.profile.logoPath.value_or(QString()));
    // Taken as stored, with no user record to fall back on. paintBandedSheet itself puts a general
    // word for an empty clinic name and a signature placeholder for an empty doctor name.
    v.clinicName = c.profile.clinicName;
    v.doctorName = c.profile.doctorDisplayName;
    v.phone = c.profile.phone;
    v.booking = c.profile.footerBookingDisplay().trimmed();
    v.headerLine = c.printTemplate.headerLine.value_or(QString());
    v.footerNote = c.printTemplate.footerNote;
    v.watermarkOn = c.printTemplate.watermarkOn();
    v.watermarkText = c.printTemplate.watermarkText;
    v.date = dateText(Clock::instance().now().date());
    return
        [c = std::move(c), v = std::move(v)](QPagedPaintDevice &device) { paintBandedSheet(device, c, v); };
}

QCoro::Task<QByteArray> renderSheetPdf(SheetPainter painter, QPageLayout format) {
    // The sheet is already prepared here, so only the painting moves off the UI thread; font
    // errors were thrown to whoever prepared it. The arguments are moved into the work so that it
    // holds no reference to the caller's data.
    auto work = [painter = std::move(painter), format = std::move(format)] {
        return renderPdf(painter, format);
    };
    co_return co_await runOffUiThread(std::move(work));
}

VelmoraSheetContent prescriptionSheet(const DesktopClinicProfile &profile, const QString &diagnosis,
                                      const QString &medications, const QString &patientName,
                                      const PrintTemplateModel &tmpl, const UserModel &user,
                                      const QString &visitReason) {
    VelmoraSheetContent c;
    c.profile = profile;
    c.printTemplate = tmpl;
    c.user = user;
    c.patientName = patientName;
    c.title = u"وصفة طبية"_s;
    c.lines = {{u"سبب الزيارة"_s, visitReason}, {u"التشخيص"_s, diagnosis}};
    c.bodyLabel = u"الدواء والتعليمات"_s;
    c.bodyText = medications;
    c.palette = {QColor(0x1D, 0x4E, 0xD8), QColor(0xEF, 0xF6, 0xFF), QColor(0xBF, 0xDB, 0xFE)};
    // Keeps the frame around the medication but leaves out the tinted background, so this box
    // looks like the one on the banded sheet, which sets no fill either.
    c.noMedicationFill = true;
    return c;
}

VelmoraSheetContent labReferralSheet(const DesktopClinicProfile &profile, const QString &details,
                                     const QString &examinationType, const QString &patientName,
                                     const PrintTemplateModel &tmpl, const UserModel &user) {
    VelmoraSheetContent c;
    c.profile = profile;
    c.printTemplate = tmpl;
    c.user = user;
    c.patientName = patientName;
    c.title = u"تحويل مختبر"_s;
    // Type and details may both be blank: each then disappears with its label when painted, and
    // the sheet still has header, strip and signature.
    c.lines = {{u"نوع الفحص"_s, examinationType}};
    c.bodyLabel = u"التشخيص والتفاصيل"_s;
    c.bodyText = details;
    c.palette = {QColor(0x05, 0x96, 0x69), QColor(0xEC, 0xFD, 0xF5), QColor(0xA7, 0xF3, 0xD0)};
    return c;
}

VelmoraSheetContent imagingReferralSheet(const DesktopClinicProfile &profile, const QString &imagingType,
                                         const QString &clinicalReason, const QString &patientName,
                                         const QString &title, const PrintTemplateModel &tmpl,
                                         const UserModel &user) {
    // The kind is read from the title's wording, and it selects both the label and the colours.
    // The fixed titles in buildVelmoraXrayPdf and buildVelmoraUltrasoundPdf rely on this, so
    // rewording the ultrasound title without this word would turn that sheet into an X-ray
    // referral.
    const bool ultrasound = title.contains(u"سونار"_s);
    VelmoraSheetContent c;
    c.profile = profile;
    c.printTemplate = tmpl;
    c.user = user;
    c.patientName = patientName;
    c.title = title;
    c.lines = {{ultrasound ? u"نوع السونار"_s : u"نوع الأشعة"_s, imagingType}};
    c.bodyLabel = u"السبب السريري"_s;
    c.bodyText = clinicalReason;
    c.palette =
        ultrasound
            ? SheetPalette{QColor(0x02, 0x84, 0xC7), QColor(0xF0, 0xF9, 0xFF), QColor(0xBA, 0xE6, 0xFD)}
            : SheetPalette{QColor(0x7C, 0x3A, 0xED), QColor(0xFA, 0xF5, 0xFF), QColor(0xDD, 0xD6, 0xFE)};
    return c;
}

namespace {
QCoro::Task<QByteArray> buildSheet(VelmoraSheetContent content, QPageLayout format) {
    // Preparing happens inside the work too, so reading fonts and decoding the logo do not hold up
    // the UI either. It is mutable because it moves the content out, which means it can run only
    // once.
    auto work = [content = std::move(content), format = std::move(format)]() mutable {
        return renderPdf(prepareVelmoraSheet(std::move(content)), format);
    };
    co_return co_await runOffUiThread(std::move(work));
}
} // namespace

QCoro::Task<QByteArray> buildPrescriptionPrintPdf(DesktopClinicProfile profile, QString diagnosis,
                                                  QPageLayout pageFormat, QString medications,
                                                  QString patientName, PrintTemplateModel tmpl,
                                                  UserModel user, QString visitReason) {
    // The build functions take their arguments by value because a coroutine can outlive the
    // caller's variables once it suspends. The content functions may take references, as they copy
    // what they need and return before the await.
    VelmoraSheetContent c =
        prescriptionSheet(profile, diagnosis, medications, patientName, tmpl, user, visitReason);
    co_return co_await buildSheet(std::move(c), std::move(pageFormat));
}

QCoro::Task<QByteArray> buildLabReferralPrintPdf(DesktopClinicProfile profile, QString details,
                                                 QString examinationType, QPageLayout pageFormat,
                                                 QString patientName, PrintTemplateModel tmpl,
                                                 UserModel user) {
    VelmoraSheetContent c = labReferralSheet(profile, details, examinationType, patientName, tmpl, user);
    co_return co_await buildSheet(std::move(c), std::move(pageFormat));
}

QCoro::Task<QByteArray> buildImagingReferralPrintPdf(DesktopClinicProfile profile, QPageLayout pageFormat,
                                                     QString imagingType, QString clinicalReason,
                                                     QString patientName, QString title,
                                                     PrintTemplateModel tmpl, UserModel user) {
    VelmoraSheetContent c =
        imagingReferralSheet(profile, imagingType, clinicalReason, patientName, title, tmpl, user);
    co_return co_await buildSheet(std::move(c), std::move(pageFormat));
}

QCoro::Task<QByteArray> buildVelmoraPrescriptionPdf(DesktopClinicProfile profile, QString diagnosis,
                                                    QPageLayout pageFormat, QString medications,
                                                    QString patientName, PrintTemplateModel tmpl,
                                                    QString visitReason) {
    // This builder and the three after it serve callers without a user; apart from that they print
    // the same sheets as the ones above.
    VelmoraSheetContent c =
        prescriptionSheet(profile, diagnosis, medications, patientName, tmpl, _fallbackUser(), visitReason);
    co_return co_await buildSheet(std::move(c), std::move(pageFormat));
}

QCoro::Task<QByteArray> buildVelmoraLabPdf(DesktopClinicProfile profile, QString details,
                                           QString examinationType, QPageLayout pageFormat,
                                           QString patientName, PrintTemplateModel tmpl) {
    VelmoraSheetContent c =
        labReferralSheet(profile, details, examinationType, patientName, tmpl, _fallbackUser());
    co_return co_await buildSheet(std::move(c), std::move(pageFormat));
}

QCoro::Task<QByteArray> buildVelmoraXrayPdf(DesktopClinicProfile profile, QPageLayout pageFormat,
                                            QString imagingType, QString clinicalReason, QString patientName,
                                            PrintTemplateModel tmpl) {
    VelmoraSheetContent c = imagingReferralSheet(profile, imagingType, clinicalReason, patientName,
                                                 u"تحويل أشعة"_s, tmpl, _fallbackUser());
    co_return co_await buildSheet(std::move(c), std::move(pageFormat));
}

QCoro::Task<QByteArray> buildVelmoraUltrasoundPdf(DesktopClinicProfile profile, QPageLayout pageFormat,
                                                  QString imagingType, QString clinicalReason,
                                                  QString patientName, PrintTemplateModel tmpl) {
    VelmoraSheetContent c = imagingReferralSheet(profile, imagingType, clinicalReason, patientName,
                                                 u"تحويل سونار"_s, tmpl, _fallbackUser());
    co_return co_await buildSheet(std::move(c), std::move(pageFormat));
}

QCoro::Task<QByteArray> buildBandedPrescriptionPdf(BandedPrescriptionContent content,
                                                   QPageLayout pageFormat) {
    // The banded counterpart of buildSheet: preparing and painting both run off the UI thread, and
    // the content is moved out in the single run.
    auto work = [content = std::move(content), format = std::move(pageFormat)]() mutable {
        return renderPdf(prepareBandedPrescriptionSheet(std::move(content)), format);
    };
    co_return co_await runOffUiThread(std::move(work));
}

} // namespace velmora
