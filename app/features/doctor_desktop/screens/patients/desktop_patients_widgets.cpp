/*
 * Builds the labels, notices, pills, cards and icon buttons that the patients pages, and the
 * profile screen too, put together into their forms. The functions keep no state: each call makes
 * new widgets, hands them to the given parent and returns them for the caller to place and name.
 * label() is the base for the message block, the notice and the card title, so plain text,
 * wrapping and reading-side alignment are decided there. Colours come from the caller or the theme
 * and are written into style sheets, while glyphs are painted as fractions of the icon size.
 */
#include "desktop_patients_widgets.h"

#include "core/constants/desktop_theme.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::patients_ui {

using namespace Qt::Literals::StringLiterals;

// Text is shown literally, so a name holding angle brackets is not read as markup.
QLabel *label(const QString &text, QWidget *parent, bool bold, qreal pointDelta, const QColor &color) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    // Wrapped labels take their direction from the text, so a date or a phone would hug the wrong
    // side of an Arabic page: pin them to the page's reading side.
    l->setAlignment((QGuiApplication::isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute |
                    Qt::AlignVCenter);
    // An inherited font is left alone unless something changes. pointDelta is relative: 2 turns a
    // 9 pt font into 11 pt.
    if (bold || pointDelta != 0) {
        QFont f = l->font();
        f.setBold(bold);
        if (pointDelta != 0)
            f.setPointSizeF(f.pointSizeF() + pointDelta);
        l->setFont(f);
    }
    // The default QColor is invalid, which keeps the inherited text colour.
    if (color.isValid())
        l->setStyleSheet(u"color: %1;"_s.arg(color.name()));
    return l;
}

QWidget *messageBlock(const QString &title, const QString &text, const QString &buttonLabel,
                      std::function<void()> onButton, QWidget *parent) {
    auto *block = new QWidget(parent);
    block->setObjectName(u"messageBlock"_s);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    // This stretch and the equal one at the end hold the content in the vertical middle.
    column->addStretch(1);
    auto *t = label(title, block, true, 2);
    t->setObjectName(u"messageBlockTitle"_s);
    // label() pinned the text to the reading side, so centring has to come after it; the same goes
    // for the body below.
    t->setAlignment(Qt::AlignCenter);
    column->addWidget(t);
    auto *body = label(text, block, false, 0, theme().textMuted);
    body->setObjectName(u"messageBlockText"_s);
    body->setAlignment(Qt::AlignCenter);
    column->addWidget(body);
    if (!buttonLabel.isEmpty()) {
        auto *button = new QPushButton(buttonLabel, block);
        button->setProperty("variant", u"tonal"_s);
        button->setObjectName(u"messageBlockButton"_s);
        button->setCursor(Qt::PointingHandCursor);
        // Calling an empty std::function throws, so without a callback the button is shown but
        // left unconnected. The lambda keeps its own copy of the callback, and using block as
        // context ends the connection with the block.
        if (onButton)
            QObject::connect(button, &QPushButton::clicked, block, [onButton] { onButton(); });
        column->addSpacing(4);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return block;
}

QLabel *notice(const QString &text, const QColor &color, QWidget *parent) {
    auto *l = label(text, parent);
    QColor fill = color;
    fill.setAlpha(24);
    // Each arg() fills every occurrence of the lowest marker left, so %2 to %4 give the fill and
    // the border the same red, green and blue. Only the alpha differs: 24 for the fill, 70 for the
    // border.
    l->setStyleSheet(
        u"QLabel { color: %1; background: rgba(%2, %3, %4, %5); border: 1px solid rgba(%2, %3, %4, 70);"
        " border-radius: 10px; padding: 8px 10px; }"_s.arg(color.darker(130).name())
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alpha()));
    return l;
}

// Unlike label(), this does not wrap, so the pill stays as wide as its text needs.
QLabel *pill(const QString &text, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(
        u"QLabel { color: %1; background: rgba(%2, %3, %4, 30); border-radius: 11px; padding: 3px 10px; }"_s
            .arg(color.darker(120).name())
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue()));
    return l;
}

QWidget *card(const QString &title, QWidget *parent) {
    auto *c = new QWidget(parent);
    c->setAttribute(Qt::WA_StyledBackground);
    // A property, not the object name, marks the card: callers name their cards themselves.
    c->setProperty("patientCard", true);
    c->setStyleSheet(u"QWidget[patientCard=\"true\"] { background: white; border: 1px solid %1;"
                     " border-radius: 14px; }"_s.arg(theme().divider.name()));
    // Callers cast layout() back to QVBoxLayout to add their content, so the type of this layout
    // is part of the contract.
    auto *column = new QVBoxLayout(c);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    if (!title.isEmpty()) {
        auto *t = label(title, c, true, 1);
        t->setObjectName(u"patientCardTitle"_s);
        column->addWidget(t);
    }
    return c;
}

QIcon glyphIcon(Glyph glyph, const QColor &color, int size) {
    // Twice the pixels at a device pixel ratio of 2 keeps lines sharp on dense screens. With size
    // 20 the pixmap is 40 by 40, yet the painter still works in coordinates from 0 to 20.
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    // A new pixmap has undefined content, so it must be cleared before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal s = size;
    switch (glyph) {
    case Glyph::eye:
    case Glyph::eyeOff: {
        QPainterPath eye;
        // Both lids are curves between the same two corners. A quadratic curve reaches only
        // halfway to its control point, so the upper lid peaks at 0.31 of the size, not 0.12,
        // which leaves room for the pupil that starts at 0.38.
        eye.moveTo(s * 0.1, s * 0.5);
        eye.quadTo(s * 0.5, s * 0.12, s * 0.9, s * 0.5);
        eye.quadTo(s * 0.5, s * 0.88, s * 0.1, s * 0.5);
        p.drawPath(eye);
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.12, s * 0.12);
        if (glyph == Glyph::eyeOff)
            p.drawLine(QPointF(s * 0.18, s * 0.18), QPointF(s * 0.82, s * 0.82));
        break;
    }
    case Glyph::key:
        // The ring ends at 0.32 + 0.16 = 0.48, exactly where the shaft begins.
        p.drawEllipse(QPointF(s * 0.32, s * 0.5), s * 0.16, s * 0.16);
        p.drawLine(QPointF(s * 0.48, s * 0.5), QPointF(s * 0.88, s * 0.5));
        p.drawLine(QPointF(s * 0.76, s * 0.5), QPointF(s * 0.76, s * 0.66));
        p.drawLine(QPointF(s * 0.86, s * 0.5), QPointF(s * 0.86, s * 0.62));
        break;
    case Glyph::calendar:
        p.drawRoundedRect(QRectF(s * 0.14, s * 0.2, s * 0.72, s * 0.66), s * 0.08, s * 0.08);
        p.drawLine(QPointF(s * 0.14, s * 0.4), QPointF(s * 0.86, s * 0.4));
        p.drawLine(QPointF(s * 0.34, s * 0.12), QPointF(s * 0.34, s * 0.28));
        p.drawLine(QPointF(s * 0.66, s * 0.12), QPointF(s * 0.66, s * 0.28));
        break;
    case Glyph::eraser: {
        // The origin moves to the centre first, so the rotation tilts the shape in place and the
        // coordinates run from negative to positive around it.
        p.translate(s * 0.5, s * 0.5);
        p.rotate(-40);
        p.drawRoundedRect(QRectF(-s * 0.36, -s * 0.16, s * 0.72, s * 0.32), s * 0.06, s * 0.06);
        p.drawLine(QPointF(-s * 0.06, -s * 0.16), QPointF(-s * 0.06, s * 0.16));
        break;
    }
    case Glyph::copy:
        p.drawRoundedRect(QRectF(s * 0.3, s * 0.3, s * 0.5, s * 0.56), s * 0.06, s * 0.06);
        // Just the left and top edges of the rear sheet are drawn, as the front one covers the
        // rest.
        p.drawPolyline(
            QPolygonF({QPointF(s * 0.2, s * 0.7), QPointF(s * 0.2, s * 0.14), QPointF(s * 0.62, s * 0.14)}));
        break;
    }
    // Painting has to end before the pixmap is handed to the icon.
    p.end();
    return QIcon(pm);
}

QPushButton *iconButton(Glyph glyph, const QString &toolTip, QWidget *parent) {
    auto *button = new QPushButton(parent);
    button->setProperty("variant", u"tonal"_s);
    button->setIcon(glyphIcon(glyph, theme().primary));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(toolTip);
    button->setFixedSize(38, 36);
    button->setCursor(Qt::PointingHandCursor);
    // The button size is fixed, so padding from a wider style would take room from the 20 px icon.
    button->setStyleSheet(u"padding: 0;"_s);
    return button;
}

} // namespace velmora::patients_ui
