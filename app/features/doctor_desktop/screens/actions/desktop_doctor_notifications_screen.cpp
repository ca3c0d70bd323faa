/*
 * Shows the screen on which recipients are picked and a notification to patients is written and
 * sent, with a loading page in front while the recipients are fetched. The selection, tab, search
 * text and send-to-all mode live in m_state; the input handlers change it and then call _render,
 * or a narrower part of it, to write the state back into the widgets. _buildUi must run before the
 * first render, because the renders use the widgets it creates. _loadTargets and _send are
 * coroutines that check after a wait whether the screen still exists, and a successful send ends
 * by loading the recipients again.
 */
#include "desktop_doctor_notifications_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/network/api_client.h"
#include "core/utils/async.h"
#include "core/widgets/desktop_icons.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/plain_text.h"
#include "core/widgets/progress_button.h"
#include "core/widgets/progress_indicators.h"
#include "di/service_locator.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Indices into m_pages, so the order here must match the order in which _buildUi adds the two
// pages.
enum Page { loadingPage, contentPage };

// Data roles of a recipient row: _renderRecipients writes them, TargetRowDelegate::paint reads
// them, and the click handler takes the patient's id from idRole. They start above Qt::UserRole to
// stay clear of Qt's own roles.
enum TargetRole {
    idRole = Qt::UserRole + 1,
    nameRole,
    secondaryRole,
    appointmentRole,
    countRole,
    initialsRole,
    selectedRole,
};

// Upper limit of a chip's width and the base for cutting its text. A full row of three needs 3 *
// 320 pixels plus two gaps of 8, so 976.
constexpr int kChipWidth = 320;
constexpr int kChipColumns = 3;

// `grow` is added to the font's point size. The parent may be null when the label goes to
// centred(), which gives it one. Plain text format makes markup in a text appear as typed instead
// of being rendered.
QLabel *textLabel(const QString &text, QWidget *parent, bool bold = false, int grow = 0) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold || grow) {
        QFont f = label->font();
        f.setBold(bold);
        f.setPointSizeF(f.pointSizeF() + grow);
        label->setFont(f);
    }
    return label;
}

// The style is bound to the object name, not to QFrame: QLabel derives from QFrame, so a type
// selector would draw the border around every label inside the card too.
QFrame *card(const QString &objectName, QWidget *parent) {
    const DesktopTheme &t = theme();
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setStyleSheet(u"#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }"_s.arg(
        objectName, t.surface.name(), t.border.name()));
    return frame;
}

// Takes items made without a parent and hands them to the new page, which then owns them. The
// equal stretches above and below keep the group in the vertical middle.
QWidget *centred(QWidget *parent, const QList<QWidget *> &items) {
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    for (QWidget *item : items) {
        item->setParent(page);
        column->addWidget(item, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}

// A calendar (appointment) or a handset (phone), drawn small beside the secondary line.
void paintLineIcon(QPainter *p, const QRectF &r, bool calendar, const QColor &color) {
    // Pen and brush are put back at the end, so the row painting that calls this carries on with
    // its own settings.
    p->save();
    p->setPen(QPen(color, 1.4));
    p->setBrush(Qt::NoBrush);
    if (calendar) {
        // The body starts 3 below the top to leave room for the two rings. In a 14 by 14 box at
        // the origin it spans (1, 3) to (13, 13), with the header line at y 6.5 and the rings at x
        // 4.5 and 9.5, from y 1 to 5.
        const QRectF body = r.adjusted(1, 3, -1, -1);
        p->drawRoundedRect(body, 2, 2);
        p->drawLine(QPointF(body.left(), body.top() + 3.5), QPointF(body.right(), body.top() + 3.5));
        p->drawLine(QPointF(r.left() + 4.5, r.top() + 1), QPointF(r.left() + 4.5, r.top() + 5));
        p->drawLine(QPointF(r.right() - 4.5, r.top() + 1), QPointF(r.right() - 4.5, r.top() + 5));
    } else {
        const QRectF body = r.adjusted(r.width() * 0.25, 0.5, -r.width() * 0.25, -0.5);
        p->drawRoundedRect(body, 2, 2);
        p->drawLine(QPointF(body.center().x() - 1.5, body.bottom() - 2),
                    QPointF(body.center().x() + 1.5, body.bottom() - 2));
    }
    p->restore();
}

// One recipient row: a check mark, the initials, the name, the secondary line and the sent count.
class TargetRowDelegate : public QStyledItemDelegate {
  public:
    // Fits the 40 pixel avatar and, with 3 pixels trimmed above and below in paint, leaves a 6
    // pixel gap between neighbouring rows.
    static constexpr int kRowHeight = 62;
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height is the same for each row, which the list relies on: with uniform item sizes it
    // does not measure every item separately.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
        return {option.rect.width(), kRowHeight};
    }

    // Paints the whole row without calling the base class, so Qt's own selection and text drawing
    // do not appear. Whether a row is marked comes from selectedRole, not from the view's
    // selection state, which the list has switched off.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const DesktopTheme &t = theme();
        const bool selected = index.data(selectedRole).toBool();
        // Mirrors a rectangle within the row when the layout runs right to left. In a row 400 wide
        // starting at 0, the check mark at 16 to 37 moves to 362 to 383.
        const auto visual = [&](const QRect &logical) {
            return QStyle::visualRect(option.direction, option.rect, logical);
        };
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect.adjusted(4, 3, -4, -3);
        p->setPen(QPen(selected ? t.primary : t.border, 1));
        p->setBrush(selected ? t.accentTint : (option.state & QStyle::State_MouseOver ? t.hover : t.surface));
        p->drawRoundedRect(row, 10, 10);

        // Left-to-right geometry, mirrored for right to left.
        const QRect inner = option.rect.adjusted(16, 0, -16, 0);
        // Worked through for a row 400 wide at x 0: inner runs from 16 to 383, the avatar starts
        // at 50, the text at 102 and the badge at 339. The text width is 383 - 56 - 102 = 225, so
        // it ends at 326, 12 pixels short of the badge.
        const int mid = inner.center().y();
        const QRect check = visual(QRect(inner.left(), mid - 11, 22, 22));
        const QRect avatar = visual(QRect(inner.left() + 34, mid - 20, 40, 40));
        const QRect badge = visual(QRect(inner.right() - 44, mid - 12, 44, 24));
        const int textLeft = inner.left() + 86;
        // In a very narrow row the subtraction goes below zero; the limit then gives the text an
        // empty box instead of a negative width.
        const int textWidth = std::max(0, inner.right() - 56 - textLeft);
        const QRect name = visual(QRect(textLeft, mid - 21, textWidth, 22));
        const QRect iconBox = visual(QRect(textLeft, mid + 4, 14, 14));
        const QRect second = visual(QRect(textLeft + 20, mid + 1, std::max(0, textWidth - 20), 20));

        p->setPen(QPen(selected ? t.primary : t.outline, 1.6));
        p->setBrush(selected ? t.primary : Qt::transparent);
        p->drawEllipse(check);
        if (selected)
            paintDesktopIcon(*p, QRectF(check).adjusted(4, 4, -4, -4), DesktopIcon::check, t.onPrimary);

        p->setPen(Qt::NoPen);
        p->setBrush(t.primaryContainer);
        p->drawEllipse(avatar);
        QFont bold = option.font;
        bold.setBold(true);
        p->setFont(bold);
        p->setPen(t.onPrimaryContainer);
        p->drawText(avatar, Qt::AlignCenter, index.data(initialsRole).toString());

        // The name is measured in the bold font it is drawn with; measured in the normal font, a
        // long name would be cut too late and run past its box.
        const QFontMetrics boldMetrics(bold);
        p->setPen(t.textStrong);
        p->drawText(name, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                    boldMetrics.elidedText(index.data(nameRole).toString(), Qt::ElideRight, name.width()));

        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() - 1);
        p->setFont(small);
        const bool appointment = index.data(appointmentRole).toBool();
        paintLineIcon(p, QRectF(iconBox), appointment, t.textMuted);
        p->setPen(t.textMuted);
        p->drawText(second, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                    QFontMetrics(small).elidedText(index.data(secondaryRole).toString(), Qt::ElideRight,
                                                   second.width()));

        QColor fill = t.primary;
        // 26 of 255 is about a tenth, a pale tint of the primary colour behind the number drawn in
        // the full colour.
        fill.setAlpha(26);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(badge, 12, 12);
        p->setPen(t.primary);
        p->drawText(badge, Qt::AlignCenter, QString::number(index.data(countRole).toLongLong()));
        p->restore();
    }
};

} // namespace

// The widgets are built and rendered once before the load begins, because _loadTargets renders
// before its first wait. The direction is set first, and the child widgets take it over from the
// screen.
DesktopDoctorNotificationsScreen::DesktopDoctorNotificationsScreen(QWidget *parent)
    : QWidget(parent), m_actions(std::make_unique<DesktopDoctorNotificationsActions>(sl().get<ApiClient>())) {
    setLayoutDirection(Qt::RightToLeft);
    _buildUi();
    _render();
    spawn(this, _loadTargets(), "DesktopDoctorNotificationsScreen: load");
}

DesktopDoctorNotificationsScreen::~DesktopDoctorNotificationsScreen() = default;

// Reads the page actually shown rather than m_loading, so a change of that flag counts here only
// after the next _render.
bool DesktopDoctorNotificationsScreen::loadingShown() const {
    return m_pages->currentIndex() == loadingPage;
}

// Creates the widgets and connects their signals without filling in any patient data; that is left
// to _render. The loading page is added first and the scrolling content second, as enum Page
// expects.
void DesktopDoctorNotificationsScreen::_buildUi() {
    const DesktopTheme &t = theme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    auto *spinner = new CircularProgressIndicator(40, 4);
    spinner->setColor(t.primary);
    m_pages->addWidget(centred(m_pages, {spinner, textLabel(u"جاري تحميل بيانات الإشعارات..."_s, nullptr)}));

    auto *scroll = new QScrollArea(m_pages);
    // Lets the page follow the width and height of the scroll area, so the recipients card can use
    // the spare space and scroll bars appear only when the page no longer fits.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    page->setObjectName(u"notificationsPage"_s);
    page->setStyleSheet(u"#notificationsPage { background: %1; }"_s.arg(t.windowBackground.name()));
    scroll->setWidget(page);
    m_pages->addWidget(scroll);

    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(16);

    auto *banner = new QFrame(page);
    banner->setObjectName(u"notificationsBanner"_s);
    banner->setStyleSheet(u"#notificationsBanner { border-radius: 14px; background: qlineargradient(x1:0, "
                          u"y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); } #notificationsBanner QLabel { color: "
                          u"white; }"_s.arg(t.primary.name(), t.primaryDark.name()));
    auto *bannerColumn = new QVBoxLayout(banner);
    bannerColumn->setContentsMargins(20, 16, 20, 16);
    bannerColumn->addWidget(textLabel(u"إرسال إشعارات للمرضى"_s, banner, true, 5));
    bannerColumn->addWidget(textLabel(u"أرسل تذكيرات وإشعارات للمرضى المرتبطين بعيادتك"_s, banner));
    column->addWidget(banner);

    auto *figures = new QHBoxLayout();
    figures->setSpacing(12);
    // The order is fixed: _render fills m_figures[0] with upcoming patients, [1] with linked
    // patients and [2] with the selection. A figure added or moved here needs the same change
    // there.
    const QList<std::pair<QString, QString>> captions{{u"مواعيد قريبة"_s, u"مريض لديه موعد قادم"_s},
                                                      {u"المرضى المرتبطين"_s, u"العدد الكلي"_s},
                                                      {u"المحددين الآن"_s, u"جاهزون للإرسال"_s}};
    for (const auto &[title, caption] : captions) {
        QFrame *figure = card(u"notificationsFigure"_s, page);
        auto *cardColumn = new QVBoxLayout(figure);
        cardColumn->addWidget(textLabel(title, figure, true));
        auto *value = textLabel(u"0"_s, figure, true, 8);
        value->setStyleSheet(u"color: %1;"_s.arg(t.primary.name()));
        cardColumn->addWidget(value);
        auto *captionLabel = textLabel(caption, figure);
        captionLabel->setStyleSheet(u"color: %1;"_s.arg(t.textMuted.name()));
        cardColumn->addWidget(captionLabel);
        m_figures << value;
        m_selectedCaption = captionLabel; // the last one changes with the mode
        figures->addWidget(figure, 1);
    }
    column->addLayout(figures);

    m_templatesCard = card(u"notificationsTemplates"_s, page);
    auto *templatesColumn = new QVBoxLayout(m_templatesCard);
    auto *templatesHeader = new QHBoxLayout();
    auto *templatesTitles = new QVBoxLayout();
    templatesTitles->addWidget(textLabel(u"رسائل جاهزة"_s, m_templatesCard, true, 2));
    auto *templatesHint = textLabel(u"انقر على أي قالب لاستخدامه مباشرة في نص الإشعار"_s, m_templatesCard);
    templatesHint->setStyleSheet(u"color: %1;"_s.arg(t.textMuted.name()));
    templatesTitles->addWidget(templatesHint);
    templatesHeader->addLayout(templatesTitles, 1);
    m_templatesCount = textLabel(QString(), m_templatesCard, true);
    templatesHeader->addWidget(m_templatesCount, 0, Qt::AlignTop);
    templatesColumn->addLayout(templatesHeader);
    m_chipsGrid = new QGridLayout();
    m_chipsGrid->setSpacing(8);
    templatesColumn->addLayout(m_chipsGrid);
    column->addWidget(m_templatesCard);

    // The recipients take three fifths of the width and the compose card two. Aligned to the top,
    // the compose card keeps its own height while the recipients card stretches down with the
    // window.
    auto *lower = new QHBoxLayout();
    lower->setSpacing(16);
    lower->addWidget(_buildRecipientsCard(page), 3);
    lower->addWidget(_buildComposeCard(page), 2, Qt::AlignTop);
    column->addLayout(lower, 1);
}

QWidget *DesktopDoctorNotificationsScreen::_buildRecipientsCard(QWidget *parent) {
    const DesktopTheme &t = theme();
    QFrame *box = card(u"notificationsRecipients"_s, parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    auto *header = new QHBoxLayout();
    header->addWidget(textLabel(u"اختيار المستلمين"_s, box, true, 2), 1);
    m_sendToAll = new QCheckBox(u"إرسال للجميع"_s, box);
    m_sendToAll->setObjectName(u"notificationsSendToAll"_s);
    // toggled also fires when the box is changed from code, which is why _renderRecipients blocks
    // its signals before setting it.
    connect(m_sendToAll, &QCheckBox::toggled, this, [this](bool on) {
        m_state.setSendToAll(on);
        _render();
    });
    header->addWidget(m_sendToAll);
    column->addLayout(header);

    auto *tabs = new QHBoxLayout();
    m_upcomingTab = new QPushButton(box);
    m_linkedTab = new QPushButton(box);
    for (int tab :
         {DesktopDoctorNotificationsState::kUpcomingTab, DesktopDoctorNotificationsState::kLinkedTab}) {
        QPushButton *button = tabButton(tab);
        button->setCheckable(true);
        button->setProperty("variant", u"text"_s);
        button->setCursor(Qt::PointingHandCursor);
        // A click on a checkable button flips its mark, so pressing the current tab would clear
        // it. The render sets both marks from m_state again, and the current tab stays checked.
        connect(button, &QPushButton::clicked, this, [this, tab] {
            m_state.setTab(tab);
            _render();
        });
        tabs->addWidget(button, 1);
    }
    column->addLayout(tabs);

    m_search = new QLineEdit(box);
    m_search->setPlaceholderText(u"ابحث بالاسم أو رقم الهاتف..."_s);
    m_search->setClearButtonEnabled(true);
    // Runs on every keystroke and on the clear button; the render then builds the rows anew from
    // the patients that match.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_state.setSearch(text);
        _render();
    });
    column->addWidget(m_search);

    // Pages are chosen by index, so they must be added in the order sendToAllPage, emptyPage,
    // noMatchPage, listPage.
    m_recipientsPages = new QStackedWidget(box);
    m_recipientsPages->setMinimumHeight(320);
    m_sendToAllText = textLabel(QString(), nullptr);
    m_recipientsPages->addWidget(centred(
        m_recipientsPages, {textLabel(u"وضع الإرسال الجماعي مفعّل"_s, nullptr, true, 2), m_sendToAllText}));
    m_recipientsPages->addWidget(
        centred(m_recipientsPages, {textLabel(u"لا توجد بيانات"_s, nullptr, true, 2),
                                    textLabel(u"لم يتم العثور على مرضى في هذه القائمة"_s, nullptr)}));
    m_recipientsPages->addWidget(
        centred(m_recipientsPages, {textLabel(u"لا توجد نتائج مطابقة"_s, nullptr, true, 2),
                                    textLabel(u"جرب البحث بكلمات مختلفة"_s, nullptr)}));
    m_list = new QListWidget(m_recipientsPages);
    m_list->setObjectName(u"notificationsPatients"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    // Without tracking, mouse moves arrive only while a button is held, and the delegate's hover
    // colour would not follow the pointer.
    m_list->setMouseTracking(true);
    // The choice of recipients is kept by id in m_state and copied into each row when the list is
    // built, so clearing the list does not lose it. Qt's own selection would be a second record of
    // the same thing.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setUniformItemSizes(true);
    m_list->setItemDelegate(new TargetRowDelegate(m_list));
    m_list->setStyleSheet(u"QListWidget { background: transparent; }"_s);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { togglePatient(item->data(idRole).toLongLong()); });
    m_recipientsPages->addWidget(m_list);
    column->addWidget(m_recipientsPages, 1);
    Q_UNUSED(t);
    return box;
}

QWidget *DesktopDoctorNotificationsScreen::_buildComposeCard(QWidget *parent) {
    const DesktopTheme &t = theme();
    QFrame *box = card(u"notificationsCompose"_s, parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(8);
    column->addWidget(textLabel(u"صياغة الإشعار"_s, box, true, 2));
    auto *hint = textLabel(u"أدخل عنوان ونص الإشعار الذي سيصل إلى المرضى"_s, box);
    hint->setStyleSheet(u"color: %1;"_s.arg(t.textMuted.name()));
    column->addWidget(hint);

    auto *titleLabel = textLabel(u"عنوان الإشعار *"_s, box, true);
    column->addWidget(titleLabel);
    // The default title is passed to the constructor, before textChanged is connected. Set after
    // the connection, it would run _renderCompose while m_body and m_send do not exist yet.
    m_title = new QLineEdit(u"تذكير بموعد"_s, box);
    m_title->setPlaceholderText(u"مثال: تذكير بموعد الزيارة"_s);
    m_title->setAccessibleName(u"عنوان الإشعار"_s);
    titleLabel->setBuddy(m_title);
    connect(m_title, &QLineEdit::textChanged, this, [this] { _renderCompose(); });
    column->addWidget(m_title);

    auto *bodyLabel = textLabel(u"نص الإشعار *"_s, box, true);
    column->addWidget(bodyLabel);
    m_body = new QPlainTextEdit(box);
    m_body->setPlaceholderText(u"اكتب نص الإشعار هنا... أو اختر قالباً جاهزاً من الأعلى"_s);
    m_body->setAccessibleName(u"نص الإشعار"_s);
    // Tab moves on to the next input instead of putting a tab character into the notification.
    m_body->setTabChangesFocus(true);
    // Room for four lines plus 24 pixels for frame and margins: a line spacing of 17 gives 4 * 17
    // + 24 = 92. Longer texts scroll inside the box.
    m_body->setFixedHeight(m_body->fontMetrics().lineSpacing() * 4 + 24);
    bodyLabel->setBuddy(m_body);
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] { _renderCompose(); });
    column->addWidget(m_body);

    auto *meta = new QHBoxLayout();
    m_bodyLength = textLabel(QString(), box);
    m_bodyLength->setStyleSheet(u"color: %1;"_s.arg(t.textMuted.name()));
    meta->addWidget(m_bodyLength, 1);
    m_recipientsBadge = textLabel(QString(), box, true);
    // textLabel turns wrapping on; off again, the badge keeps its text on one line and takes its
    // width from it.
    m_recipientsBadge->setWordWrap(false);
    m_recipientsBadge->setStyleSheet(
        u"color: %1; background: %2; border-radius: 10px; padding: 2px 10px;"_s.arg(t.primary.name(),
                                                                                    t.accentTint.name()));
    meta->addWidget(m_recipientsBadge);
    column->addLayout(meta);

    m_send = new ProgressButton(u"إرسال الإشعار"_s, box);
    m_send->setObjectName(u"notificationsSend"_s);
    m_send->setMinimumHeight(46);
    m_send->setCursor(Qt::PointingHandCursor);
    connect(m_send, &QPushButton::clicked, this,
            [this] { spawn(this, _send(), "DesktopDoctorNotificationsScreen: send"); });
    column->addWidget(m_send);
    return box;
}

// Writes the whole state into the widgets and may be called at any time after _buildUi. It
// rebuilds the recipient rows, so a change that concerns a single row goes through togglePatient
// instead. `rendered` is emitted last, when the widgets show the new state.
void DesktopDoctorNotificationsScreen::_render() {
    m_pages->setCurrentIndex(m_loading ? loadingPage : contentPage);
    const DoctorNotificationTargets &targets = m_state.targets();
    m_figures[0]->setText(QString::number(targets.upcomingPatients.size()));
    m_figures[1]->setText(QString::number(targets.linkedPatients.size()));
    m_figures[2]->setText(m_state.sendToAll() ? u"الجميع"_s : QString::number(m_state.selectedIds().size()));
    m_selectedCaption->setText(m_state.sendToAll() ? u"إرسال جماعي"_s : u"جاهزون للإرسال"_s);
    _renderTemplates();
    _renderRecipients();
    _renderCompose();
    emit rendered();
}

void DesktopDoctorNotificationsScreen::_renderTemplates() {
    const QStringList &templates = m_state.targets().templates;
    m_templatesCard->setVisible(!templates.isEmpty());
    m_templatesCount->setText(QString::number(templates.size()) + u" قالب"_s);
    // Renders are frequent, one per search keystroke for instance, while the templates change only
    // with a load. Equal lists keep the existing chips; the card's visibility and the count are
    // set before this exit.
    if (templates == m_shownTemplates)
        return;
    m_shownTemplates = templates;
    // Deleting a button also removes it from the grid, so the new chips can start again at row 0.
    qDeleteAll(m_chips);
    m_chips.clear();
    const DesktopTheme &t = theme();
    for (qsizetype i = 0; i < templates.size(); ++i) {
        const QString text = templates.at(i);
        auto *chip = new QPushButton(m_templatesCard);
        chip->setObjectName(u"notificationsTemplate"_s);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setMaximumWidth(kChipWidth);
        chip->setStyleSheet(
            u"QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 14px; "
            u"padding: 6px 12px; text-align: right; }"_s.arg(t.accentTint.name(), t.textStrong.name(),
                                                             t.border.name()));
        // One line, cut to the chip; '&' would otherwise turn into a shortcut mark.
        QString oneLine = text;
        oneLine.replace(u'\n', u' ');
        // Measured in the font the style sheets give it (bold): measured before, the cut text was
        // still too wide and lost both its ends.
        chip->ensurePolished();
        // The 30 pixels cover the padding of 12 and the border of 1 on both sides, 26 in all, with
        // 4 to spare.
        const QString shown = chip->fontMetrics().elidedText(oneLine, Qt::ElideRight, kChipWidth - 30);
        // Doubled only after the cut: '&&' is shown as a single '&', so doubling earlier would
        // make the text measure too wide, and the cut could fall between the two.
        chip->setText(QString(shown).replace(u"&"_s, u"&&"_s));
        chip->setToolTip(plainToolTip(text));
        connect(chip, &QPushButton::clicked, this, [this, text] { _onTemplateTap(text); });
        // Fills the grid row by row: with three columns, chip 7 lands in row 2, column 1, both
        // counted from 0.
        m_chipsGrid->addWidget(chip, int(i / kChipColumns), int(i % kChipColumns));
        m_chips << chip;
    }
}

// Picks one of four pages. Send-to-all comes first because it makes the list irrelevant, then a
// tab without patients, then a search without matches; only after these are rows built.
void DesktopDoctorNotificationsScreen::_renderRecipients() {
    const DoctorNotificationTargets &targets = m_state.targets();
    const bool all = m_state.sendToAll();
    m_upcomingTab->setText(u"مواعيد قريبة ("_s + QString::number(targets.upcomingPatients.size()) + u')');
    m_linkedTab->setText(u"كل المرضى ("_s + QString::number(targets.linkedPatients.size()) + u')');
    m_upcomingTab->setChecked(m_state.tab() == DesktopDoctorNotificationsState::kUpcomingTab);
    m_linkedTab->setChecked(m_state.tab() == DesktopDoctorNotificationsState::kLinkedTab);
    m_search->setEnabled(!all);
    if (m_sendToAll->isChecked() != all) {
        // The blocker keeps setChecked from firing toggled, whose handler would write the value
        // into m_state and start another render inside this one.
        const QSignalBlocker quiet(m_sendToAll);
        m_sendToAll->setChecked(all);
    }

    m_list->clear();
    if (all) {
        m_sendToAllText->setText(u"سيتم إرسال الإشعار إلى جميع المرضى المرتبطين ("_s +
                                 QString::number(targets.linkedPatients.size()) + u" مريض)"_s);
        m_recipientsPages->setCurrentIndex(sendToAllPage);
        return;
    }
    // Tested before the search result, which is empty as well for an empty tab; the other way
    // round, the user would be told to try other words when there is nobody to find.
    if (m_state.tabPatients().isEmpty()) {
        m_recipientsPages->setCurrentIndex(emptyPage);
        return;
    }
    const QList<DoctorPatientTarget> shown = m_state.shownPatients();
    if (shown.isEmpty()) {
        m_recipientsPages->setCurrentIndex(noMatchPage);
        return;
    }
    for (const DoctorPatientTarget &target : shown) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(idRole, QVariant::fromValue<qlonglong>(target.id));
        item->setData(nameRole, target.name);
        item->setData(secondaryRole, target.secondaryLine());
        item->setData(appointmentRole, target.hasAppointment());
        item->setData(countRole, QVariant::fromValue<qlonglong>(target.sentNotificationsCount));
        item->setData(initialsRole, DesktopDoctorNotificationsActions::_safeInitials(target.name));
        item->setData(selectedRole, m_state.isSelected(target.id));
        item->setData(Qt::AccessibleTextRole, target.name);
    }
    m_recipientsPages->setCurrentIndex(listPage);
}

void DesktopDoctorNotificationsScreen::_renderCompose() {
    const QString title = m_title->text();
    const QString body = m_body->toPlainText();
    // Counts UTF-16 units, as QString does: an Arabic letter counts one, an emoji outside the
    // basic plane two.
    m_bodyLength->setText(QString::number(body.size()) + u" حرف"_s);
    const bool all = m_state.sendToAll();
    const qsizetype selected = m_state.selectedIds().size();
    m_recipientsBadge->setVisible(all || selected > 0);
    const QString badge =
        all ? QString(u"للجميع ("_s + QString::number(m_state.targets().linkedPatients.size()) + u")"_s)
            : QString(QString::number(selected) + u" مستلم"_s);
    m_recipientsBadge->setText(badge);
    // Enabled only when m_state accepts the texts and no send is running. _send asks m_state again
    // through sendError, which also supplies the message to show.
    m_send->setEnabled(!m_sending && m_state.canSend(title, body));
    if (m_sending) {
        m_send->setBusy(true, u"جارٍ إرسال الإشعار..."_s);
        return;
    }
    // Reached once the send is over: the busy state is dropped first, and then the label for the
    // current mode is written.
    if (m_send->isBusy())
        m_send->setBusy(false);
    m_send->setText(all ? u"إرسال الإشعار للجميع"_s : u"إرسال الإشعار"_s);
}

// Updates a single choice without a full render: the row's mark, the third figure and the compose
// card. When toggle returns false, nothing is redrawn and `rendered` is not emitted.
void DesktopDoctorNotificationsScreen::togglePatient(std::int64_t id) {
    if (!m_state.toggle(id))
        return;
    // Only the row's mark changes: the list keeps its scroll position.
    const bool selected = m_state.isSelected(id);
    // Searches by id, as the rows hold no link back to the patient, and does not stop at the first
    // hit, so a patient listed twice gets both rows marked.
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        if (item->data(idRole).toLongLong() == id)
            item->setData(selectedRole, selected);
    }
    m_figures[2]->setText(QString::number(m_state.selectedIds().size()));
    _renderCompose();
    emit rendered();
}

QCoro::Task<void> DesktopDoctorNotificationsScreen::_loadTargets() {
    QPointer guard(this);
    // Numbers each load so that only the latest one counts. If load 2 starts while load 1 waits,
    // load 1 finds 1 against 2 and leaves without touching the state or the loading page, which
    // load 2 will close.
    const int generation = ++m_generation;
    m_loading = true;
    _render();
    std::optional<DoctorNotificationTargets> targets = co_await m_actions->loadTargets();
    // The guard is tested first: once the screen is gone, reading m_generation would touch freed
    // memory.
    if (!guard || generation != m_generation)
        co_return;
    // A failed load leaves the earlier recipients in m_state, so the content page returns with
    // them and an error message.
    if (targets)
        m_state.setTargets(std::move(*targets));
    else
        MessageBar::showError(u"تعذر تحميل بيانات الإشعارات"_s);
    m_loading = false;
    _render();
}

void DesktopDoctorNotificationsScreen::_onTemplateTap(const QString &templateText) {
    // Replaces the whole body, typed text included. The change fires textChanged, so the length
    // and the send button are updated by _renderCompose without a call here.
    m_body->setPlainText(m_state.templateBody(templateText));
}

// Sends what is on screen at the time of the press. On failure the selection and texts stay as
// they are for another try; on success the selection is cleared and the recipients are loaded
// again.
QCoro::Task<void> DesktopDoctorNotificationsScreen::_send() {
    QPointer guard(this);
    if (m_sending)
        co_return;
    const QString title = m_title->text();
    const QString body = m_body->toPlainText();
    if (const std::optional<QString> error = m_state.sendError(title, body)) {
        MessageBar::showError(*error);
        co_return;
    }
    // Set before the first wait, so a second press during the request ends at the check above. It
    // stays set through the reload that follows a successful send.
    m_sending = true;
    _renderCompose();
    // The payload and the success text are both taken before the wait; ticking other patients
    // while the request is under way changes neither of them.
    Json payload = m_state.sendBody(title, body);
    const QString sentText = m_state.sentText();
    // One key per press: the request Qt re-sends after a lost answer is not a second notification.
    const IdempotencyKey key = IdempotencyKey::create();
    const bool sent = co_await m_actions->send(std::move(payload), key);
    if (!guard)
        co_return;
    if (sent) {
        MessageBar::showSuccess(sentText);
        m_state.clearSelection();
        // Fetches fresh recipients, among them the sent counts shown in the rows. The screen may
        // be closed during this wait too, hence the second look at the guard.
        co_await _loadTargets();
        if (!guard)
            co_return;
    } else {
        MessageBar::showError(u"فشل إرسال الإشعار"_s);
    }
    // Cleared before the render, because _renderCompose would otherwise leave the button busy and
    // disabled.
    m_sending = false;
    _render();
}

} // namespace velmora
