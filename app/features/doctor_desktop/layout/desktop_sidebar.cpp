/*
 * Paints the navigation column by hand and animates its width. The constructor stacks a header,
 * one tile per label and a toggle at the bottom; clicks leave as tileClicked and toggleClicked,
 * and nothing changes here until the owner calls setSelectedIndex or animateTo. Each animation
 * step sets a new fixed width, the layout resizes the children, and they decide from that width
 * whether text fits. iconRect and textRect hold the shared geometry that keeps header and tile
 * icons in one column in either reading direction.
 */
#include "desktop_sidebar.h"

#include "core/constants/desktop_theme.h"

#include <QEasingCurve>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kTileMargin = 8;
constexpr int kIconSize = 22;
constexpr int kLabelMinWidth = 150; // below this sidebar width only icons fit

// Leading edge follows the reading direction: the right edge in this right-to-left interface.
QRectF iconRect(const QRect &r, Qt::LayoutDirection dir) {
    // A lead of 13 centres the icon in a collapsed tile: 64 - 2 * 8 = 48 = 13 + 22 + 13, so both
    // directions give the same spot there.
    const qreal lead = 13;
    const qreal y = r.center().y() - kIconSize / 2.0 + 0.5;
    // QRect::right() is left + width - 1, hence the + 1: a tile 224 wide starts its icon at 224 -
    // 13 - 22 = 189.
    if (dir == Qt::RightToLeft)
        return QRectF(r.right() + 1 - lead - kIconSize, y, kIconSize, kIconSize);
    return QRectF(r.left() + lead, y, kIconSize, kIconSize);
}

// Leaves 13 + 22 + 12 = 47 on the icon's side and 8 on the other, so a tile 224 wide has 169 for
// text. At the collapsed 48 the result would be -7, so callers first check that text is shown at
// all.
QRectF textRect(const QRect &r, Qt::LayoutDirection dir) {
    const qreal start = 13 + kIconSize + 12;
    if (dir == Qt::RightToLeft)
        return QRectF(r.left() + 8, r.top(), r.width() - start - 8, r.height());
    return QRectF(r.left() + start, r.top(), r.width() - start - 8, r.height());
}

// The emblem and, with room, the product name.
class SidebarHeader : public QWidget {
  public:
    explicit SidebarHeader(QWidget *parent) : QWidget(parent) {
        setFixedHeight(DesktopSidebar::kHeaderHeight);
        setObjectName(u"sidebarHeader"_s);
    }
    // Measures the sidebar, so the title comes and goes at the same width as the tile labels.
    bool titleShown() const { return parentWidget() && parentWidget()->width() >= kLabelMinWidth; }

  protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect r = rect().adjusted(kTileMargin, 0, -kTileMargin, 0);
        // The icon square of 22 grows by 7 on each side to a badge of 36; the glyph is then inset
        // by 8, to 20.
        const QRectF emblem = iconRect(r, layoutDirection()).adjusted(-7, -7, 7, 7);
        QPainterPath tile;
        tile.addRoundedRect(emblem, 10, 10);
        p.fillPath(tile, theme().primary);
        paintDesktopIcon(p, emblem.adjusted(8, 8, -8, -8), DesktopIcon::emblem, Qt::white);
        if (titleShown()) {
            QFont f = font();
            f.setBold(true);
            f.setPointSizeF(f.pointSizeF() + 2);
            p.setFont(f);
            p.setPen(Qt::white);
            // The badge reaches 7 past the square textRect allows for, so the title gives up 8
            // more on that side.
            const QRectF tr = textRect(r, layoutDirection())
                                  .adjusted(layoutDirection() == Qt::RightToLeft ? 0 : 8, 0,
                                            layoutDirection() == Qt::RightToLeft ? -8 : 0, 0);
            // AlignAbsolute stops Qt from mirroring left and right in a right-to-left layout; the
            // side is already chosen here.
            p.drawText(tr,
                       Qt::AlignVCenter | Qt::AlignAbsolute |
                           (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
                       p.fontMetrics().elidedText(u"ZAN DOCTOR"_s, Qt::ElideRight, int(tr.width())));
        }
        p.setPen(QColor(255, 255, 255, 30));
        p.drawLine(r.bottomLeft(), r.bottomRight());
    }
};

// The collapse toggle: a double arrow pointing right while expanded, left while collapsed.
class SidebarToggle : public QAbstractButton {
  public:
    explicit SidebarToggle(QWidget *parent) : QAbstractButton(parent) {
        setObjectName(u"sidebarToggle"_s);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
        setFocusPolicy(Qt::TabFocus);
    }
    // Has no setter: whoever changes it must also call update(), as animateTo does.
    bool pointsRight = true;

  protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect r = rect().adjusted(kTileMargin, 4, -kTileMargin, -4);
        if (underMouse() || hasFocus()) {
            QPainterPath bg;
            bg.addRoundedRect(QRectF(r), 10, 10);
            p.fillPath(bg, QColor(255, 255, 255, 22));
        }
        const QRectF icon(r.center().x() - 11 + 0.5, r.center().y() - 11 + 0.5, 22, 22);
        paintDesktopIcon(p, icon, pointsRight ? DesktopIcon::chevronsRight : DesktopIcon::chevronsLeft,
                         QColor(255, 255, 255, 200));
    }
    // The tint depends on underMouse(), so entering and leaving each have to request a repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
};

} // namespace

DesktopSidebarTile::DesktopSidebarTile(DesktopIcon icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_label(label) {
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(46);
    setFocusPolicy(Qt::TabFocus);
}

// Independent of the label, so a long name asks for no extra width; the layout stretches the tile
// to the sidebar less its margins.
QSize DesktopSidebarTile::sizeHint() const {
    return QSize(DesktopSidebar::kCollapsedWidth, 46);
}

void DesktopSidebarTile::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// Adds the row margins back to get the sidebar's width: a tile of 134 means 150, the first width
// with a label.
bool DesktopSidebarTile::labelShown() const {
    return width() + 2 * kTileMargin >= kLabelMinWidth;
}

// Remembers how focus arrived, because the ring is drawn only for Tab and Shift+Tab; focus
// returning with the window's activation clears it.
void DesktopSidebarTile::focusInEvent(QFocusEvent *event) {
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void DesktopSidebarTile::enterEvent(QEnterEvent *event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DesktopSidebarTile::leaveEvent(QEvent *event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DesktopSidebarTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    QColor bg = Qt::transparent;
    if (m_selected)
        bg = theme().sidebarSelected;
    else if (m_hover)
        bg = QColor(255, 255, 255, 22);
    QPainterPath path;
    // The half-pixel inset puts the ring's one-pixel stroke on pixel centres, inside the tile.
    path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    if (bg.alpha() > 0)
        p.fillPath(path, bg);
    if (hasFocus() && m_keyboardFocus) // a ring, so it never reads as the selection
        p.strokePath(path, QPen(QColor(255, 255, 255, 140), 1));
    const QColor fg = m_selected ? QColor(Qt::white) : QColor(255, 255, 255, 190);
    paintDesktopIcon(p, iconRect(r, layoutDirection()), m_icon, fg);
    if (labelShown()) {
        QFont f = font();
        f.setBold(m_selected);
        p.setFont(f);
        p.setPen(fg);
        const QRectF tr = textRect(r, layoutDirection());
        p.drawText(tr,
                   Qt::AlignVCenter | Qt::AlignAbsolute |
                       (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
                   p.fontMetrics().elidedText(m_label, Qt::ElideRight, int(tr.width())));
    }
}

DesktopSidebar::DesktopSidebar(const QStringList &labels, const QList<DesktopIcon> &icons, QWidget *parent)
    : QWidget(parent) {
    setObjectName(u"desktopSidebar"_s);
    setFixedWidth(kExpandedWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(4);
    column->addWidget(new SidebarHeader(this));
    column->addSpacing(8);
    for (int i = 0; i < labels.size(); ++i) {
        // A label without a matching icon falls back to the dashboard icon, so a short icon list
        // does no harm.
        auto *tile = new DesktopSidebarTile(icons.value(i, DesktopIcon::dashboard), labels.at(i), this);
        tile->setObjectName(u"navTile%1"_s.arg(i));
        m_tiles.append(tile);
        auto *row = new QHBoxLayout();
        row->setContentsMargins(kTileMargin, 0, kTileMargin, 0);
        row->addWidget(tile);
        column->addLayout(row);
        // The captured i is the label's position, the same index that setSelectedIndex expects.
        connect(tile, &QAbstractButton::clicked, this, [this, i] { emit tileClicked(i); });
    }
    column->addStretch(1);
    auto *toggle = new SidebarToggle(this);
    m_toggle = toggle;
    column->addWidget(m_toggle);
    connect(m_toggle, &QAbstractButton::clicked, this, &DesktopSidebar::toggleClicked);

    m_animation = new QVariantAnimation(this);
    // The values always run from 64 to 240; collapsing plays the same animation backwards.
    m_animation->setStartValue(kCollapsedWidth);
    m_animation->setEndValue(kExpandedWidth);
    m_animation->setDuration(kAnimationMs);
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    m_animation->setEasingCurve(easeInOut);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        setFixedWidth(v.toInt());
        update();
    });
}

// Stopped first, so no width step reaches the sidebar while it is being torn down.
DesktopSidebar::~DesktopSidebar() {
    m_animation->stop();
}

// An index outside the list clears every tile; unchanged tiles return early and are not repainted.
void DesktopSidebar::setSelectedIndex(int index) {
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->setSelected(i == index);
}

// Call it on a change of state only: a finished animation asked to expand again starts over from
// 64.
void DesktopSidebar::animateTo(bool expanded) {
    m_expanded = expanded;
    // The cast holds because the constructor creates m_toggle as a SidebarToggle, a type known
    // only in this source file.
    auto *toggle = static_cast<SidebarToggle *>(m_toggle);
    toggle->pointsRight = expanded;
    toggle->update();
    // A running animation turns round at its current width: reversed after 110 of 220 ms it goes
    // back from about 152, without a jump.
    m_animation->setDirection(expanded ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    if (m_animation->state() != QAbstractAnimation::Running)
        m_animation->start();
}

void DesktopSidebar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), theme().sidebar);
}

} // namespace velmora
