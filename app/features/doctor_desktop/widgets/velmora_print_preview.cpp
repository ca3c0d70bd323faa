#include "velmora_print_preview.h"

#include "core/utils/clock.h"
#include "core/utils/doctor_title.h"
#include "core/utils/picture_files.h"
#include "features/doctor_desktop/printing/sheet_text.h"
#include "features/doctor_desktop/widgets/document_icons.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qreal W = VelmoraPrintPreview::kSheetWidth;
constexpr qreal H = VelmoraPrintPreview::kSheetHeight;

const QColor kHeaderBand(0x14, 0x2B, 0x55);
const QColor kFooterBand(0x06, 0x0D, 0x1F);
const QColor kRule(0xE2, 0xE8, 0xF0);
const QColor kStrip(0xF8, 0xFA, 0xFC);
const QColor kLight(0x93, 0xC5, 0xFD);
const QColor kInk(0x0F, 0x17, 0x2A);
const QColor kMuted(0x64, 0x74, 0x8B);
const QColor kBlue(0x1D, 0x4E, 0xD8);

QColor alpha(QColor c, qreal a) {
    c.setAlphaF(a);
    return c;
}

// A logo file that exists now, decoded (kept per file and modification time by the reader, so a redraw
// costs a lookup while a changed or deleted file is seen at once). A huge picture is read at most at
// twice the largest size it is drawn at.
QImage imageIfPresent(const std::optional<QString> &path) {
    return path ? readPictureFile(*path, {.maxSide = 1024}) : QImage();
}

// `image` scaled to `size` device pixels (covering it, cropped to its aspect, or fitted inside it),
// kept per picture and size: a redraw then draws without scaling a large picture again.
QImage scaledOnce(const QImage &image, QSize size, bool cover) {
    struct Key {
        qint64 image;
        int w, h;
        bool cover;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key &k) const { return qHashMulti(0, k.image, k.w, k.h, k.cover); }
    };
    static std::unordered_map<Key, QImage, KeyHash> cache;
    const Key key{image.cacheKey(), size.width(), size.height(), cover};
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    QImage out;
    if (cover) {
        const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        out = scaled.copy((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2,
                          size.width(), size.height());
    } else {
        out = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (cache.size() > 32)
        cache.clear();
    cache.emplace(key, out);
    return out;
}

qreal deviceScale(const QPainter &p) {
    return p.device() ? p.device()->devicePixelRatioF() : 1.0;
}

// `image` covering `target` (cropped to its aspect), clipped to a rounded outline.
void drawCropped(QPainter &p, const QImage &image, const QRectF &target, qreal radius) {
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(target, radius, radius);
    p.setClipPath(clip, Qt::IntersectClip);
    const qreal scale = deviceScale(p);
    p.drawImage(target, scaledOnce(image, (target.size() * scale).toSize(), true));
    p.restore();
}

class Texts {
  public:
    explicit Texts(QPaintDevice *device) : m_device(device) {}

    QFont font(qreal px, QFont::Weight weight) const {
        QFont f = SheetText::font(*m_device, weight >= QFont::DemiBold, px);
        f.setWeight(weight);
        return f;
    }
    // Right to left, wrapped in `width` (<= 0: as wide as the text), right-aligned unless told.
    SheetText make(const QString &text, qreal px, QFont::Weight weight, const QColor &color, qreal width,
                   int maxLines = 0, Qt::Alignment align = Qt::AlignRight | Qt::AlignAbsolute,
                   qreal spacing = 0) const {
        return SheetText({{text, font(px, weight), color}}, width, align, maxLines, spacing, m_device);
    }
    SheetText runs(QList<SheetText::Run> runs, qreal width, int maxLines = 0) const {
        return SheetText(std::move(runs), width, Qt::AlignRight | Qt::AlignAbsolute, maxLines, 0, m_device);
    }

  private:
    QPaintDevice *m_device;
};

void drawWatermark(QPainter &p, const Texts &t, const PrintPreviewContent &c, const QImage &logo,
                   VelmoraPrintPreview::Drawn &d) {
    if (!c.printTemplate.watermarkOn())
        return;
    p.save();
    if (!logo.isNull()) {
        const QSizeF s = QSizeF(logo.size()).scaled(QSizeF(280, 280), Qt::KeepAspectRatio);
        p.setOpacity(0.07);
        p.drawImage(QRectF(QPointF((W - s.width()) / 2, (H - s.height()) / 2), s),
                    scaledOnce(logo, (s * deviceScale(p)).toSize(), false));
        d.watermarkImage = true;
    } else {
        QFont f = t.font(72, QFont::Black);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 4);
        const SheetText text({{c.printTemplate.watermarkText, f, alpha(kBlue, 0.05)}}, 0, Qt::AlignHCenter, 0,
                             0, p.device());
        p.translate(W / 2, H / 2);
        p.rotate(-0.5 * 180 / M_PI);
        text.draw(p, QPointF(-text.width() / 2, -text.height() / 2));
        d.watermarkText = true;
    }
    p.restore();
}

// A row of icon and one line of text in the header; its height.
qreal headerMeta(QPainter &p, const Texts &t, DocumentIcon icon, const QString &text, qreal right,
                 qreal width, qreal top) {
    top += 3;
    const SheetText line = t.make(text, 10.5, QFont::Medium, Qt::white, width - 16, 1);
    const qreal h = std::max<qreal>(11, line.height());
    paintDocumentIcon(p, QRectF(right - 11, top + (h - 11) / 2, 11, 11), icon, kLight);
    line.draw(p, QPointF(right - 16 - line.width(), top + (h - line.height()) / 2));
    return 3 + h;
}

// A label-and-value chip of the patient strip drawn with its right edge at `right`; its width.
qreal infoChip(QPainter &p, const Texts &t, const QString &label, const QString &value, qreal right,
               qreal top, qreal height, QStringList &chips) {
    const SheetText text = t.runs(
        {{label + u": "_s, t.font(11, QFont::Normal), kMuted}, {value, t.font(11, QFont::Bold), kInk}}, 0);
    text.draw(p, QPointF(right - text.width(), top + (height - text.height()) / 2));
    chips << label + u": "_s + value;
    return text.width();
}

bool hasLabBox(const PrintPreviewContent &c) {
    return c.labName && !c.labName->isEmpty();
}

// Where the typed texts go; everything else on the sheet decides it.
struct TypedSlots {
    qreal chipTop = 0;
    qreal chipHeight = 0;
    QString dateChip;
    QRectF bodyArea;
    qreal bodySpacing = 0;
};

void clipToSheet(QPainter &p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, W, H), 4, 4);
    p.fillPath(outline, Qt::white);
    p.setClipPath(outline);
}

// Everything but the patient's name, the age and the body text: what stays the same while typing.
TypedSlots paintFrame(QPainter &p, const Texts &t, const PrintPreviewContent &c, const QDate &today,
                      const QImage &logo, const QImage &labLogo, VelmoraPrintPreview::Drawn &d) {
    TypedSlots s;
    drawWatermark(p, t, c, logo, d);

    // Header band: logo at the right, the clinic column, the title pill at the left.
    const qreal inner = W - 32;
    const SheetText pillText = t.make(c.title, 11, QFont::Bold, Qt::white, 0);
    const QSizeF pill(pillText.width() + 24, pillText.height() + 12);
    const qreal columnWidth = std::max<qreal>(40, inner - 56 - 12 - 12 - pill.width());
    const qreal columnRight = W - 16 - 56 - 12;
    d.clinicName = c.profile.clinicName.isEmpty() ? u"اسم العيادة"_s : c.profile.clinicName;
    const SheetText clinic = t.make(d.clinicName, 15, QFont::Black, Qt::white, columnWidth, 2);
    std::optional<SheetText> headerLine;
    if (c.printTemplate.headerLine && !c.printTemplate.headerLine->isEmpty())
        headerLine = t.make(*c.printTemplate.headerLine, 10.5, QFont::Normal, kLight, columnWidth, 3);
    d.doctorLine = withDoctorTitle(c.profile.doctorDisplayName.isEmpty() ? u"اسم الطبيب"_s
                                                                         : c.profile.doctorDisplayName);

    // The column's height decides the band's; measure by drawing after the band is filled.
    qreal columnHeight = clinic.height() + (headerLine ? 3 + headerLine->height() : 0) + 6;
    const qreal metaHeight =
        3 + std::max<qreal>(11, t.make(u"د"_s, 10.5, QFont::Medium, Qt::white, 0, 1).height());
    columnHeight += metaHeight * (1 + !c.profile.phone.isEmpty() + !c.profile.email.isEmpty());
    const qreal headerHeight = 14 + std::max({qreal(56), columnHeight, pill.height()}) + 14;
    p.fillRect(QRectF(0, 0, W, headerHeight), kHeaderBand);
    const QRectF logoRect(W - 16 - 56, 14, 56, 56);
    if (!logo.isNull()) {
        drawCropped(p, logo, logoRect, 8);
        d.headerLogoImage = true;
    } else {
        p.setPen(QPen(alpha(Qt::white, 0.2), 1));
        p.setBrush(alpha(Qt::white, 0.12));
        p.drawRoundedRect(logoRect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        paintDocumentIcon(p, logoRect.adjusted(14, 14, -14, -14), DocumentIcon::medicalBag, Qt::white);
    }
    qreal y = 14;
    clinic.draw(p, QPointF(columnRight - columnWidth, y));
    y += clinic.height();
    if (headerLine) {
        y += 3;
        headerLine->draw(p, QPointF(columnRight - columnWidth, y));
        y += headerLine->height();
    }
    y += 6;
    y += headerMeta(p, t, DocumentIcon::person, d.doctorLine, columnRight, columnWidth, y);
    if (!c.profile.phone.isEmpty())
        y += headerMeta(p, t, DocumentIcon::phone, c.profile.phone, columnRight, columnWidth, y);
    if (!c.profile.email.isEmpty())
        headerMeta(p, t, DocumentIcon::email, c.profile.email, columnRight, columnWidth, y);
    const QRectF pillRect(16, 14, pill.width(), pill.height());
    p.setPen(QPen(alpha(Qt::white, 0.3), 1));
    p.setBrush(alpha(Qt::white, 0.18));
    p.drawRoundedRect(pillRect.adjusted(0.5, 0.5, -0.5, -0.5), pill.height() / 2, pill.height() / 2);
    pillText.draw(p, QPointF(16 + 12, 14 + 6));

    y = headerHeight;
    p.fillRect(QRectF(0, y, W, 1), kRule);
    y += 1;

    // Patient strip: its band and the date; the patient's chips are typed.
    s.chipHeight = t.make(u"المريض"_s, 11, QFont::Bold, kInk, 0).height();
    s.chipTop = y + 8;
    const qreal stripHeight = 8 + s.chipHeight + 8;
    p.fillRect(QRectF(0, y, W, stripHeight), kStrip);
    const QString date = QString::number(today.day()) + u'/' + QString::number(today.month()) + u'/' +
                         QString::number(today.year());
    const SheetText dateChip = t.runs(
        {{u"التاريخ: "_s, t.font(11, QFont::Normal), kMuted}, {date, t.font(11, QFont::Bold), kInk}}, 0);
    dateChip.draw(p, QPointF(16, s.chipTop + (s.chipHeight - dateChip.height()) / 2));
    s.dateChip = u"التاريخ: "_s + date;
    y += stripHeight;
    p.fillRect(QRectF(0, y, W, 1), kRule);
    y += 1;
    const qreal bodyTop = y;

    // Footer band, measured first: the body takes what remains above it.
    const qreal footerColumnWidth = inner - 12 - 44;
    struct FooterLine {
        qreal gap;
        SheetText text;
        bool phoneIcon;
    };
    QList<FooterLine> footer;
    const QString booking = c.profile.footerBookingDisplay();
    const QString address = c.profile.clinicAddress.trimmed();
    if (!booking.isEmpty()) {
        footer.append(
            {0, t.make(u"للحجز: "_s + booking, 10, QFont::Normal, kLight, footerColumnWidth - 15, 1), true});
        d.footerLines << u"للحجز: "_s + booking;
    }
    if (!address.isEmpty()) {
        footer.append({footer.isEmpty() ? 0.0 : 2.0,
                       t.make(u"العنوان: "_s + address, 10, QFont::Normal, kLight, footerColumnWidth, 2),
                       false});
        d.footerLines << u"العنوان: "_s + address;
    }
    if (!c.printTemplate.footerNote.isEmpty()) {
        footer.append({footer.isEmpty() ? 0.0 : 2.0,
                       t.make(c.printTemplate.footerNote, 10, QFont::Normal, kLight, footerColumnWidth, 3),
                       false});
        d.footerLines << c.printTemplate.footerNote;
    }
    qreal footerColumnHeight = 0;
    for (const FooterLine &line : footer)
        footerColumnHeight += line.gap + line.text.height();
    const qreal footerHeight = 10 + std::max<qreal>(44, footerColumnHeight) + 10;
    const qreal footerTop = H - footerHeight;
    p.fillRect(QRectF(0, footerTop, W, footerHeight), kFooterBand);
    p.fillRect(QRectF(0, footerTop - 1, W, 1), kRule);
    qreal fy = footerTop + footerHeight - 10 - footerColumnHeight; // aligned to the bottom
    for (const FooterLine &line : footer) {
        fy += line.gap;
        if (line.phoneIcon) {
            paintDocumentIcon(p, QRectF(W - 16 - 11, fy + (line.text.height() - 11) / 2, 11, 11),
                              DocumentIcon::phone, kLight);
            line.text.draw(p, QPointF(W - 16 - 15 - line.text.width(), fy));
        } else {
            line.text.draw(p, QPointF(W - 16 - line.text.width(), fy));
        }
        fy += line.text.height();
    }
    const QRectF qr(16, footerTop + footerHeight - 10 - 44, 44, 44);
    p.setPen(QPen(kRule, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(qr.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    paintDocumentIcon(p, qr.adjusted(9, 9, -9, -9), DocumentIcon::qrCode, kInk);

    // Body: laboratory box and signature block; the text between them is typed.
    const qreal bodyBottom = footerTop - 1;
    y = bodyTop + 14;
    if (hasLabBox(c)) {
        d.labBox = true;
        const qreal textWidth = inner - 20 - 32 - 8;
        const SheetText name = t.make(u"إلى مختبر: "_s + *c.labName, 12, QFont::Bold, kBlue, textWidth);
        std::optional<SheetText> phone;
        if (c.labPhone && !c.labPhone->isEmpty())
            phone = t.make(u"هاتف: "_s + *c.labPhone, 11, QFont::Normal, kMuted, textWidth);
        const qreal textHeight = name.height() + (phone ? phone->height() : 0);
        const qreal boxHeight = 10 + std::max<qreal>(32, textHeight) + 10;
        const QRectF box(16, y, inner, boxHeight);
        p.setPen(QPen(QColor(0x64, 0xA8, 0xFA), 1));
        p.setBrush(QColor(0x00, 0x3A, 0x87));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const QRectF mark(box.right() - 10 - 32, y + (boxHeight - 32) / 2, 32, 32);
        if (!labLogo.isNull()) {
            drawCropped(p, labLogo, mark, 4);
            d.labImage = true;
        } else {
            paintDocumentIcon(p, mark.adjusted(7, 7, -7, -7), DocumentIcon::flask, kBlue);
        }
        qreal ty = y + (boxHeight - textHeight) / 2;
        name.draw(p, QPointF(mark.left() - 8 - name.width(), ty));
        if (phone)
            phone->draw(p, QPointF(mark.left() - 8 - phone->width(), ty + name.height()));
        y += boxHeight + 12;
    }
    d.signature = c.profile.doctorDisplayName.isEmpty() ? u"توقيع الطبيب"_s
                                                        : withDoctorTitle(c.profile.doctorDisplayName);
    const SheetText signer = t.make(d.signature, 11, QFont::Bold, kInk, 240, 0, Qt::AlignHCenter);
    const SheetText signLabel = t.make(u"التوقيع"_s, 9, QFont::Normal, kMuted, 240, 0, Qt::AlignHCenter);
    const qreal signatureHeight = signer.height() + 4 + 0.8 + 3 + signLabel.height();
    const qreal signatureTop = bodyBottom - 10 - signatureHeight;
    signer.draw(p, QPointF(16, signatureTop));
    p.fillRect(QRectF(16, signatureTop + signer.height() + 4, 240, 0.8), kInk);
    signLabel.draw(p, QPointF(16, signatureTop + signer.height() + 4 + 0.8 + 3));

    s.bodyArea = QRectF(16, y, inner, std::max<qreal>(0, signatureTop - y));
    const qreal natural = QFontMetricsF(t.font(13, QFont::Normal), p.device()).height();
    s.bodySpacing = std::max<qreal>(0, 13 * 1.9 - natural);
    return s;
}

// The patient's chips (right to left, before the date) and the body text, scrolled up by `bodyScroll`.
void paintTyped(QPainter &p, const Texts &t, const PrintPreviewContent &c, const TypedSlots &s,
                qreal bodyScroll, VelmoraPrintPreview::Drawn &d) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setClipRect(QRectF(0, 0, W, H), Qt::IntersectClip); // a long name ends at the sheet's edge
    qreal right = W - 16;
    right -= infoChip(p, t, u"المريض"_s, c.patientName, right, s.chipTop, s.chipHeight, d.chips) + 16;
    if (!c.age.isEmpty()) {
        // The document dialog's age already ends with the unit; it is not written twice.
        const QString unit = u" سنة"_s;
        infoChip(p, t, u"العمر"_s, c.age.endsWith(unit) ? c.age : c.age + unit, right, s.chipTop,
                 s.chipHeight, d.chips);
    }
    d.chips << s.dateChip;

    d.body = c.body.isEmpty() ? u"..."_s : c.body;
    const SheetText body = t.make(d.body, 13, QFont::Normal, kInk, s.bodyArea.width(), 0,
                                  Qt::AlignRight | Qt::AlignAbsolute, s.bodySpacing);
    d.bodyOverflow = std::max<qreal>(0, body.height() - s.bodyArea.height());
    p.setClipRect(s.bodyArea, Qt::IntersectClip);
    body.draw(
        p, QPointF(s.bodyArea.left(), s.bodyArea.top() - std::clamp<qreal>(bodyScroll, 0, d.bodyOverflow)));
    p.restore();
}

// The sheet's soft shadow (black at 18 %, 6 down, blur 20). Qt's drop-shadow effect blurs the whole
// rendered sheet again at every repaint, some 40 ms for this size, and the preview repaints at every
// typing pause and wheel step; the sheet's outline never changes, so its shadow is blurred once per
// pixel ratio (by the same effect, off screen) and each repaint draws the kept image under the sheet.
class SheetShadowEffect final : public QGraphicsEffect {
  public:
    using QGraphicsEffect::QGraphicsEffect;

    static constexpr QPointF kOffset{0, 6};
    static constexpr qreal kBlur = 20;
    // Room around the sheet for the blur's spread, which reaches beyond its radius.
    static constexpr qreal kMargin = 2 * kBlur;

    QRectF boundingRectFor(const QRectF &rect) const override {
        return rect.united(rect.translated(kOffset).adjusted(-kMargin, -kMargin, kMargin, kMargin));
    }

  protected:
    void draw(QPainter *painter) override {
        const QRectF sheet = sourceBoundingRect(Qt::LogicalCoordinates);
        const qreal ratio = painter->device()->devicePixelRatioF();
        if (m_shadow.isNull() || m_shadow.devicePixelRatio() != ratio || m_sheetSize != sheet.size()) {
            m_shadow = render(sheet.size(), ratio);
            m_sheetSize = sheet.size();
        }
        painter->drawImage(sheet.topLeft() - QPointF(kMargin, kMargin), m_shadow);
        // The sheet itself through a pixmap in device pixels, as Qt's own effects draw their source:
        // drawSource() places a widget's painting wrongly when the widget is rendered (QWidget::render).
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        const QTransform restore = painter->worldTransform();
        painter->setWorldTransform(QTransform());
        painter->drawPixmap(offset, source);
        painter->setWorldTransform(restore);
    }

  private:
    // The shadow alone, kMargin wider on each side than the sheet. Qt's effect draws the sheet over
    // its shadow; drawn black, the sheet is taken out again by its own coverage, so that the sheet's
    // antialiased corners are not drawn twice (once here, once by the widget).
    static QImage render(QSizeF sheet, qreal ratio) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPointF(kMargin, kMargin), sheet), 4, 4);
        const QSizeF area = sheet + QSizeF(2 * kMargin, 2 * kMargin);
        auto blank = [&] {
            QImage image((area * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            return image;
        };
        QImage shadow = blank();
        {
            QGraphicsScene scene;
            QGraphicsPathItem *item = scene.addPath(outline, Qt::NoPen, Qt::black);
            auto *effect = new QGraphicsDropShadowEffect;
            effect->setColor(QColor(0, 0, 0, 46));
            effect->setOffset(kOffset);
            effect->setBlurRadius(kBlur);
            item->setGraphicsEffect(effect);
            QPainter p(&shadow);
            p.setRenderHint(QPainter::Antialiasing);
            scene.render(&p, QRectF(QPointF(0, 0), area), QRectF(QPointF(0, 0), area));
        }
        QImage sheetOnly = blank();
        {
            QPainter p(&sheetOnly);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(outline, Qt::black);
        }
        // Black over black: only the alpha channel carries anything.
        for (int y = 0; y < shadow.height(); ++y) {
            auto *out = reinterpret_cast<QRgb *>(shadow.scanLine(y));
            const auto *cover = reinterpret_cast<const QRgb *>(sheetOnly.constScanLine(y));
            for (int x = 0; x < shadow.width(); ++x) {
                const int a = qAlpha(cover[x]);
                const int both = qAlpha(out[x]);
                const int alone = a >= 255 ? 0 : std::clamp((both - a) * 255 / (255 - a), 0, 255);
                out[x] = qRgba(0, 0, 0, alone);
            }
        }
        return shadow;
    }

    QImage m_shadow;
    QSizeF m_sheetSize;
};

} // namespace

VelmoraPrintPreview::VelmoraPrintPreview(DesktopClinicProfile profile, PrintTemplateModel printTemplate,
                                         QString title, QString patientName, QString age, QString body,
                                         std::optional<QString> labLogoPath, std::optional<QString> labName,
                                         std::optional<QString> labPhone, QWidget *parent)
    : VelmoraPrintPreview(PrintPreviewContent{std::move(profile), std::move(printTemplate), std::move(title),
                                              std::move(patientName), std::move(age), std::move(body),
                                              std::move(labLogoPath), std::move(labName),
                                              std::move(labPhone)},
                          parent) {}

VelmoraPrintPreview::VelmoraPrintPreview(PrintPreviewContent content, QWidget *parent)
    : QWidget(parent), m_content(std::move(content)) {
    setObjectName(u"velmoraPrintPreview"_s);
    setFixedSize(kSheetWidth, kSheetHeight);
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setGraphicsEffect(new SheetShadowEffect(this));
}

VelmoraPrintPreview::~VelmoraPrintPreview() = default;

void VelmoraPrintPreview::setContent(PrintPreviewContent content) {
    m_content = std::move(content);
    m_bodyScroll = 0;
    update();
}

VelmoraPrintPreview::Drawn VelmoraPrintPreview::paintSheet(QPainter &p, const PrintPreviewContent &c,
                                                           const QDate &today, qreal bodyScroll) {
    Drawn d;
    const Texts t(p.device());
    // The same two steps as a redraw over the kept frame, so both give the same pixels.
    p.save();
    clipToSheet(p);
    const QImage logo = imageIfPresent(c.profile.logoPath);
    const QImage labLogo = hasLabBox(c) ? imageIfPresent(c.labLogoPath) : QImage();
    const TypedSlots s = paintFrame(p, t, c, today, logo, labLogo, d);
    p.restore();
    paintTyped(p, t, c, s, bodyScroll, d);
    return d;
}

// The sheet without the typed texts, for one content (typed fields aside), date, pair of pictures
// and pixel ratio.
struct VelmoraPrintPreview::Frame {
    PrintPreviewContent content;
    QDate today;
    qint64 logo = 0;
    qint64 labLogo = 0;
    qreal pixelRatio = 0;
    QImage image;
    TypedSlots typed;
    Drawn drawn;
};

const VelmoraPrintPreview::Frame &VelmoraPrintPreview::frame(qreal pixelRatio, const QDate &today) {
    // The pictures are looked up at every redraw, so a replaced or deleted file shows at once.
    const QImage logo = imageIfPresent(m_content.profile.logoPath);
    const QImage labLogo = hasLabBox(m_content) ? imageIfPresent(m_content.labLogoPath) : QImage();
    PrintPreviewContent key = m_content;
    key.patientName.clear();
    key.age.clear();
    key.body.clear();
    if (m_frame && m_frame->pixelRatio == pixelRatio && m_frame->today == today &&
        m_frame->logo == logo.cacheKey() && m_frame->labLogo == labLogo.cacheKey() && m_frame->content == key)
        return *m_frame;

    auto f = std::make_unique<Frame>();
    f->content = std::move(key);
    f->today = today;
    f->logo = logo.cacheKey();
    f->labLogo = labLogo.cacheKey();
    f->pixelRatio = pixelRatio;
    f->image = QImage((QSizeF(kSheetWidth, kSheetHeight) * pixelRatio).toSize(),
                      QImage::Format_ARGB32_Premultiplied);
    f->image.setDevicePixelRatio(pixelRatio);
    f->image.fill(Qt::transparent);
    QPainter p(&f->image);
    clipToSheet(p);
    f->typed = paintFrame(p, Texts(&f->image), m_content, today, logo, labLogo, f->drawn);
    p.end();
    ++m_framePaints;
    m_frame = std::move(f);
    return *m_frame;
}

QImage VelmoraPrintPreview::renderSheet() {
    const Frame &f = frame(1.0, Clock::instance().now().date());
    // The frame copied into the buffer of the last render, like a paint into the window's backing
    // store; an image still held from the last call is left alone (writing detaches).
    if (m_rendered.size() != f.image.size() || m_rendered.format() != f.image.format())
        m_rendered = QImage(f.image.size(), f.image.format());
    std::memcpy(m_rendered.bits(), f.image.constBits(), size_t(f.image.sizeInBytes()));
    QPainter p(&m_rendered);
    m_drawn = f.drawn;
    paintTyped(p, Texts(&m_rendered), m_content, f.typed, m_bodyScroll, m_drawn);
    p.end();
    m_bodyOverflow = m_drawn.bodyOverflow;
    return m_rendered;
}

void VelmoraPrintPreview::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const Frame &f = frame(p.device()->devicePixelRatioF(), Clock::instance().now().date());
    p.drawImage(QPointF(0, 0), f.image);
    m_drawn = f.drawn;
    paintTyped(p, Texts(p.device()), m_content, f.typed, m_bodyScroll, m_drawn);
    m_bodyOverflow = m_drawn.bodyOverflow;
}

void VelmoraPrintPreview::wheelEvent(QWheelEvent *event) {
    // Only a body taller than its area scrolls; anything else goes to the scroll area around.
    if (m_bodyOverflow <= 0) {
        event->ignore();
        return;
    }
    const qreal next =
        std::clamp<qreal>(m_bodyScroll - event->angleDelta().y() / 120.0 * 40, 0, m_bodyOverflow);
    if (next == m_bodyScroll) {
        event->ignore();
        return;
    }
    m_bodyScroll = next;
    update();
    event->accept();
}

} // namespace velmora
