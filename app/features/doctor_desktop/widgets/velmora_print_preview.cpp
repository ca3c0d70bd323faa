#include "velmora_print_preview.h"

#include "core/utils/clock.h"
#include "features/doctor_desktop/printing/sheet_text.h"
#include "features/doctor_desktop/widgets/document_icons.h"

#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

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

// A file that exists now, decoded; decoded images are kept per path and modification time, so a
// redraw costs a lookup while a changed or deleted file is seen at once.
QImage imageIfPresent(const std::optional<QString> &path) {
    if (!path || path->isEmpty())
        return {};
    const QFileInfo info(*path);
    if (!info.isFile())
        return {};
    struct Entry {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };
    static QHash<QString, Entry> cache;
    const QString key = info.absoluteFilePath();
    auto it = cache.find(key);
    if (it != cache.end() && it->modified == info.lastModified() && it->size == info.size())
        return it->image;
    QImageReader reader(key);
    // A huge picture is read at most at twice the largest size it is drawn at.
    const QSize full = reader.size();
    if (full.isValid() && std::max(full.width(), full.height()) > 1024)
        reader.setScaledSize(full.scaled(1024, 1024, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (cache.size() > 16)
        cache.clear();
    cache.insert(key, Entry{info.lastModified(), info.size(), image});
    return image;
}

// `image` covering `target` (cropped to its aspect), clipped to a rounded outline.
void drawCropped(QPainter &p, const QImage &image, const QRectF &target, qreal radius) {
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(target, radius, radius);
    p.setClipPath(clip, Qt::IntersectClip);
    const QSizeF s = QSizeF(image.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF source((s.width() - target.width()) / 2 * image.width() / s.width(),
                        (s.height() - target.height()) / 2 * image.height() / s.height(),
                        target.width() * image.width() / s.width(),
                        target.height() * image.height() / s.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image, source);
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

void drawWatermark(QPainter &p, const Texts &t, const PrintPreviewContent &c, VelmoraPrintPreview::Drawn &d) {
    if (!c.printTemplate.watermarkOn())
        return;
    const QImage logo = imageIfPresent(c.profile.logoPath);
    p.save();
    if (!logo.isNull()) {
        const QSizeF s = QSizeF(logo.size()).scaled(QSizeF(280, 280), Qt::KeepAspectRatio);
        p.setOpacity(0.07);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF((W - s.width()) / 2, (H - s.height()) / 2), s), logo);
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
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 46));
    shadow->setOffset(0, 6);
    shadow->setBlurRadius(20);
    setGraphicsEffect(shadow);
}

void VelmoraPrintPreview::setContent(PrintPreviewContent content) {
    m_content = std::move(content);
    m_bodyScroll = 0;
    update();
}

VelmoraPrintPreview::Drawn VelmoraPrintPreview::paintSheet(QPainter &p, const PrintPreviewContent &c,
                                                           const QDate &today, qreal bodyScroll) {
    Drawn d;
    const Texts t(p.device());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, W, H), 4, 4);
    p.fillPath(outline, Qt::white);
    p.setClipPath(outline);

    drawWatermark(p, t, c, d);

    // Header band: logo at the right, the clinic column, the title pill at the left.
    const qreal inner = W - 32;
    const SheetText pillText = t.make(c.title, 11, QFont::Bold, Qt::white, 0);
    const QSizeF pill(pillText.width() + 24, pillText.height() + 12);
    const qreal columnWidth = std::max<qreal>(40, inner - 56 - 12 - 12 - pill.width());
    const qreal columnRight = W - 16 - 56 - 12;
    const QImage logo = imageIfPresent(c.profile.logoPath);
    d.clinicName = c.profile.clinicName.isEmpty() ? u"اسم العيادة"_s : c.profile.clinicName;
    const SheetText clinic = t.make(d.clinicName, 15, QFont::Black, Qt::white, columnWidth, 2);
    std::optional<SheetText> headerLine;
    if (c.printTemplate.headerLine && !c.printTemplate.headerLine->isEmpty())
        headerLine = t.make(*c.printTemplate.headerLine, 10.5, QFont::Normal, kLight, columnWidth, 3);
    d.doctorLine =
        u"د. "_s + (c.profile.doctorDisplayName.isEmpty() ? u"اسم الطبيب"_s : c.profile.doctorDisplayName);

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

    // Patient strip.
    const qreal chipHeight = t.make(u"المريض"_s, 11, QFont::Bold, kInk, 0).height();
    const qreal stripHeight = 8 + chipHeight + 8;
    p.fillRect(QRectF(0, y, W, stripHeight), kStrip);
    qreal right = W - 16;
    right -= infoChip(p, t, u"المريض"_s, c.patientName, right, y + 8, chipHeight, d.chips) + 16;
    if (!c.age.isEmpty())
        infoChip(p, t, u"العمر"_s, c.age + u" سنة"_s, right, y + 8, chipHeight, d.chips);
    const QString date = QString::number(today.day()) + u'/' + QString::number(today.month()) + u'/' +
                         QString::number(today.year());
    const SheetText dateChip = t.runs(
        {{u"التاريخ: "_s, t.font(11, QFont::Normal), kMuted}, {date, t.font(11, QFont::Bold), kInk}}, 0);
    dateChip.draw(p, QPointF(16, y + 8 + (chipHeight - dateChip.height()) / 2));
    d.chips << u"التاريخ: "_s + date;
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

    // Body: laboratory box, text, signature block.
    const qreal bodyBottom = footerTop - 1;
    y = bodyTop + 14;
    if (c.labName && !c.labName->isEmpty()) {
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
        const QImage labLogo = imageIfPresent(c.labLogoPath);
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
    d.signature =
        c.profile.doctorDisplayName.isEmpty() ? u"توقيع الطبيب"_s : u"د. "_s + c.profile.doctorDisplayName;
    const SheetText signer = t.make(d.signature, 11, QFont::Bold, kInk, 240, 0, Qt::AlignHCenter);
    const SheetText signLabel = t.make(u"التوقيع"_s, 9, QFont::Normal, kMuted, 240, 0, Qt::AlignHCenter);
    const qreal signatureHeight = signer.height() + 4 + 0.8 + 3 + signLabel.height();
    const qreal signatureTop = bodyBottom - 10 - signatureHeight;
    signer.draw(p, QPointF(16, signatureTop));
    p.fillRect(QRectF(16, signatureTop + signer.height() + 4, 240, 0.8), kInk);
    signLabel.draw(p, QPointF(16, signatureTop + signer.height() + 4 + 0.8 + 3));

    d.body = c.body.isEmpty() ? u"..."_s : c.body;
    const QFont bodyFont = t.font(13, QFont::Normal);
    const qreal natural = QFontMetricsF(bodyFont, p.device()).height();
    const SheetText body = t.make(d.body, 13, QFont::Normal, kInk, inner, 0,
                                  Qt::AlignRight | Qt::AlignAbsolute, std::max<qreal>(0, 13 * 1.9 - natural));
    const QRectF bodyArea(16, y, inner, std::max<qreal>(0, signatureTop - y));
    d.bodyOverflow = std::max<qreal>(0, body.height() - bodyArea.height());
    p.save();
    p.setClipRect(bodyArea, Qt::IntersectClip);
    body.draw(p, QPointF(16, y - std::clamp<qreal>(bodyScroll, 0, d.bodyOverflow)));
    p.restore();

    p.restore();
    return d;
}

QImage VelmoraPrintPreview::renderSheet() {
    QImage image(kSheetWidth, kSheetHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    m_drawn = paintSheet(p, m_content, Clock::instance().now().date(), m_bodyScroll);
    m_bodyOverflow = m_drawn.bodyOverflow;
    return image;
}

void VelmoraPrintPreview::paintEvent(QPaintEvent *) {
    QPainter p(this);
    m_drawn = paintSheet(p, m_content, Clock::instance().now().date(), m_bodyScroll);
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
