/*
 * Draws a patient row by hand from model roles, with no child widgets. Geometry is worked out once
 * in left-to-right terms by layoutFor, and mirrored flips a rectangle just before it is used, so
 * both layout directions share the same arithmetic. The error mark of a failed registration has
 * one position function, which painting and the tooltip handler both call. The delegate keeps no
 * state of its own between calls: what it shows comes from the index, the style option and the
 * theme.
 */
#include "desktop_patient_row_delegate.h"

#include "core/constants/desktop_theme.h"
#include "core/widgets/plain_text.h"

#include "desktop_patients_list_model.h"
#include "desktop_patients_widgets.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>

namespace velmora {

namespace {

constexpr int kPad = 12;
constexpr int kAvatar = 42;
constexpr int kCountsWidth = 72;
constexpr int kChipHeight = 20;

const QColor &kText = theme().textStrong;
const QColor &kMuted = theme().textMuted;
const QColor &kSelected = theme().accentTint;
const QColor &kHover = theme().hover;
const QColor &kDivider = theme().divider;
const QColor &kWaiting = theme().amber;
const QColor &kFailed = theme().red;

// Row geometry in left-to-right terms; callers mirror it for right to left.
struct RowLayout {
    // These are logical rectangles. Pass them through mirrored before drawing or hit testing, or
    // the row breaks in a right-to-left layout.
    QRect avatar;
    QRect name;
    QRect phone;
    QRect chips;
    QRect counts;
};

// Fixed-size avatar and counts take the two ends and the text column gets what is left. For a row
// 272 wide starting at 0, the avatar covers 12 to 53, the text starts at 66, the counts start at
// 188, and the text is 180 - 66 = 114 wide. Vertically, in an 84 high row, name, phone and chips
// start at 8, 30 and 50.
RowLayout layoutFor(const QRect &r) {
    RowLayout l;
    const QRect inner = r.adjusted(kPad, 8, -kPad, -8);
    l.avatar = QRect(inner.left(), inner.top() + (inner.height() - kAvatar) / 2, kAvatar, kAvatar);
    // QRect::right() is left + width - 1, hence the + 1 here and in textLeft.
    l.counts = QRect(inner.right() - kCountsWidth + 1, inner.top(), kCountsWidth, inner.height());
    const int textLeft = l.avatar.right() + 1 + kPad;
    const int textRight = l.counts.left() - 8;
    // A row too narrow for both ends gets a text column of width 0 instead of a negative one.
    const int w = std::max(0, textRight - textLeft);
    l.name = QRect(textLeft, inner.top(), w, 22);
    l.phone = QRect(textLeft, l.name.bottom() + 1, w, 18);
    l.chips = QRect(textLeft, l.phone.bottom() + 3, w, kChipHeight);
    return l;
}

// Flips the rectangle inside the row for right to left and returns it unchanged for left to right.
// In a row covering 0 to 271, an avatar at 12 to 53 lands at 218 to 259.
QRect mirrored(const QStyleOptionViewItem &option, const QRect &logical) {
    return QStyle::visualRect(option.direction, option.rect, logical);
}

// A rounded chip; returns its width.
int paintChip(QPainter *p, const QStyleOptionViewItem &option, const QRect &logical, const QString &text,
              const QColor &color) {
    // errorIconLogicalRect repeats this font reduction, the 20 pixels of padding and the cap on
    // the width. Change them in both places, or the error mark drifts away from the end of the
    // chip.
    QFont f = option.font;
    f.setPointSizeF(f.pointSizeF() - 1.5);
    const QFontMetrics fm(f);
    const int advance = fm.horizontalAdvance(text);
    // Text 50 wide gives a chip of 70, or the full width of the area if that is smaller. The
    // caller uses the returned width to place what follows.
    const int width = std::min(logical.width(), advance + 20);
    const QRect chip = mirrored(option, QRect(logical.left(), logical.top(), width, logical.height()));
    QColor fill = color;
    // The same colour serves twice: at alpha 28 of 255 as a faint fill, and opaque for the text.
    fill.setAlpha(28);
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(chip, chip.height() / 2.0, chip.height() / 2.0);
    p->setPen(color);
    p->setFont(f);
    // Shaped Arabic can measure wider when elided than whole: elide only what cannot fit.
    const QString shown =
        advance + 20 <= logical.width() ? text : fm.elidedText(text, Qt::ElideRight, chip.width() - 16);
    p->drawText(chip.adjusted(6, 0, -6, 0), Qt::AlignCenter, shown);
    return width;
}

// The failed registration's icon sits right after the chips; computed the same way for painting and
// for the tooltip.
QRect errorIconLogicalRect(const QStyleOptionViewItem &option, const QModelIndex &index) {
    // A row without an error text has no mark, and the null rectangle returned here is how callers
    // learn that.
    if (index.data(DesktopPatientsListModel::PendingErrorRole).toString().isEmpty())
        return {};
    const RowLayout l = layoutFor(option.rect);
    QFont f = option.font;
    f.setPointSizeF(f.pointSizeF() - 1.5);
    const QFontMetrics fm(f);
    // Walks along the chips line as paint does, adding a gap of 6 after each chip. With the line
    // starting at 66, a workflow text 30 wide moves x to 66 + 50 + 6 = 122, and a pending text 20
    // wide then moves it to 122 + 40 + 6 = 168, provided the chips fit.
    int x = l.chips.left();
    const QString workflow = index.data(DesktopPatientsListModel::WorkflowChipRole).toString();
    if (!workflow.isEmpty())
        x += std::min(l.chips.width(), fm.horizontalAdvance(workflow) + 20) + 6;
    const QString pending = index.data(DesktopPatientsListModel::PendingChipRole).toString();
    x += std::min(std::max(0, l.chips.right() - x), fm.horizontalAdvance(pending) + 20) + 6;
    return QRect(x, l.chips.top(), kChipHeight, kChipHeight);
}

} // namespace

DesktopPatientRowDelegate::DesktopPatientRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QSize DesktopPatientRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    // A small width: the list stretches rows to its viewport, so the row's end (the counts) is never
    // pushed past a narrow list side.
    return {160, kRowHeight};
}

// Gives the mark's position as it appears on screen, so helpEvent can compare it directly with the
// pointer position.
QRect DesktopPatientRowDelegate::errorIconRect(const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const {
    const QRect logical = errorIconLogicalRect(option, index);
    return logical.isNull() ? QRect() : mirrored(option, logical);
}

void DesktopPatientRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const {
    // The view uses one painter for many rows, so the pen, brush, font and clip changed below must
    // be undone by the matching restore at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const bool selected = index.data(DesktopPatientsListModel::SelectedRole).toBool();
    // Selection comes from the model's own role, not from the style option's selected state, and
    // it wins over the hover fill.
    if (selected)
        p->fillRect(r, kSelected);
    else if (option.state & QStyle::State_MouseOver)
        p->fillRect(r, kHover);
    p->setPen(kDivider);
    p->drawLine(r.bottomLeft(), r.bottomRight());

    const RowLayout l = layoutFor(r);

    // Avatar: the photo when it has arrived, else the first letter.
    const QRect avatar = mirrored(option, l.avatar);
    const QPixmap photo = index.data(DesktopPatientsListModel::AvatarPixmapRole).value<QPixmap>();
    const bool pending = index.data(DesktopPatientsListModel::IsPendingRole).toBool();
    if (!photo.isNull()) {
        // The clip cuts the square photo area to a circle. It is switched off again straight away,
        // otherwise the texts that follow would be cut to the avatar as well.
        QPainterPath clip;
        clip.addEllipse(avatar);
        p->setClipPath(clip);
        p->drawPixmap(avatar, photo);
        p->setClipping(false);
    } else {
        p->setPen(Qt::NoPen);
        p->setBrush(pending ? theme().amberTint : theme().accentTint);
        p->drawEllipse(avatar);
        QFont af = option.font;
        af.setBold(true);
        af.setPointSizeF(af.pointSizeF() + 3);
        p->setFont(af);
        p->setPen(pending ? kWaiting : theme().primary);
        p->drawText(avatar, Qt::AlignCenter,
                    index.data(DesktopPatientsListModel::AvatarLetterRole).toString());
    }

    // Leading and trailing are used instead of absolute sides, because Qt can swap them for a
    // right-to-left layout.
    const Qt::Alignment textAlign = Qt::AlignVCenter | Qt::AlignLeading;
    QFont nf = option.font;
    nf.setBold(true);
    p->setFont(nf);
    p->setPen(kText);
    const QRect name = mirrored(option, l.name);
    p->drawText(
        name, textAlign,
        QFontMetrics(nf).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, name.width()));

    QFont sf = option.font;
    sf.setPointSizeF(sf.pointSizeF() - 1);
    p->setFont(sf);
    p->setPen(kMuted);
    const QRect phone = mirrored(option, l.phone);
    // Phone numbers read left to right even in an Arabic row.
    p->drawText(phone, textAlign,
                QChar(0x2066) + index.data(DesktopPatientsListModel::PhoneRole).toString() + QChar(0x2069));

    // Chips line: workflow chip, then the sync chip or the last interaction.
    QRect chips = l.chips;
    const QString workflow = index.data(DesktopPatientsListModel::WorkflowChipRole).toString();
    if (!workflow.isEmpty()) {
        const QColor c = index.data(DesktopPatientsListModel::WorkflowColorRole).value<QColor>();
        // Moving only the left edge keeps the right one in place, so the next chip gets the
        // remaining width. After a wide workflow chip that can be zero or less, which is why the
        // width is tested before anything more is drawn on this line.
        chips.setLeft(chips.left() + paintChip(p, option, chips, workflow, c) + 6);
    }
    const QString pendingChip = index.data(DesktopPatientsListModel::PendingChipRole).toString();
    // The sync chip and the last interaction share one place: a row with a pending text shows
    // that, and other rows show the interaction.
    if (!pendingChip.isEmpty()) {
        const bool failed = index.data(DesktopPatientsListModel::PendingFailedRole).toBool();
        if (chips.width() > 0)
            paintChip(p, option, chips, pendingChip, failed ? kFailed : kWaiting);
        const QRect icon = errorIconRect(option, index);
        if (!icon.isNull()) {
            p->setPen(Qt::NoPen);
            p->setBrush(kFailed);
            p->drawEllipse(icon.adjusted(2, 2, -2, -2));
            QFont bf = option.font;
            bf.setBold(true);
            p->setFont(bf);
            p->setPen(Qt::white);
            p->drawText(icon, Qt::AlignCenter, QStringLiteral("!"));
        }
    } else {
        const QString last = index.data(DesktopPatientsListModel::LastInteractionRole).toString();
        if (!last.isEmpty() && chips.width() > 0) {
            QFont lf = option.font;
            lf.setPointSizeF(lf.pointSizeF() - 1.5);
            p->setFont(lf);
            p->setPen(kMuted);
            const QRect lr = mirrored(option, chips);
            p->drawText(lr, textAlign, QFontMetrics(lf).elidedText(last, Qt::ElideRight, lr.width()));
        }
    }

    // Counts at the row's end.
    QFont cf = option.font;
    cf.setPointSizeF(cf.pointSizeF() - 1.5);
    p->setFont(cf);
    p->setPen(kMuted);
    const QRect counts = mirrored(option, l.counts);
    // Two lines of 18 around the middle of the row. With an inner height of 68 they start 14 and
    // 36 below its top, leaving a gap of 4 between them.
    const QRect top(counts.left(), counts.top() + counts.height() / 2 - 20, counts.width(), 18);
    const QRect bottom(counts.left(), counts.top() + counts.height() / 2 + 2, counts.width(), 18);
    p->drawText(top, Qt::AlignVCenter | Qt::AlignTrailing,
                index.data(DesktopPatientsListModel::AppointmentsTextRole).toString());
    p->drawText(bottom, Qt::AlignVCenter | Qt::AlignTrailing,
                index.data(DesktopPatientsListModel::PrescriptionsTextRole).toString());
    p->restore();
}

bool DesktopPatientRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                          const QStyleOptionViewItem &option, const QModelIndex &index) {
    // Tooltip events are fully handled here: over the mark the sync error is shown, elsewhere an
    // open tip is hidden. Returning true in both cases keeps the base class from adding a tip of
    // its own. Passing the icon's rectangle to showText makes the tip go away once the pointer
    // leaves the mark.
    if (event && event->type() == QEvent::ToolTip) {
        const QRect icon = errorIconRect(option, index);
        if (!icon.isNull() && icon.contains(event->pos())) {
            QToolTip::showText(
                event->globalPos(),
                plainToolTip(index.data(DesktopPatientsListModel::PendingErrorRole).toString()), view, icon);
            return true;
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace velmora
