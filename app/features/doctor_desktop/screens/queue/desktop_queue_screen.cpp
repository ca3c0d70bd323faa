/*
 * Shows today's patient queue as live cards with counters, filters, notices and keyboard
 * shortcuts, and speaks patient calls aloud. Loads and actions run as coroutines through a shared
 * loader; they change the page's rows and flags, and _render then rebuilds the visible state from
 * those members. QueueRowCard only displays one row and passes clicks back with the row's id,
 * which the page checks again against its current rows before acting. Two generation counters
 * decide which load and which announcement is current, so an overtaken one leaves the newer one's
 * state alone. Code that resumes after a co_await has to test its QPointer guard before touching a
 * member, because the page may have been destroyed meanwhile.
 */
#include "desktop_queue_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/services/arabic_tts_service.h"
#include "core/services/queue_alert_bell.h"
#include "core/utils/async.h"
#include "core/widgets/desktop_icons.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/plain_text.h"
#include "core/widgets/progress_indicators.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/queue/queue_repository.h"
#include "features/queue/waiting_room_board.h"

#include <QCoroTimer>
#include <QDebug>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kCallLabel = u"نداء"_s;
const QString kStartLabel = u"بدء الفحص"_s;
const QString kDoneLabel = u"إنهاء"_s;
const QString kCallAgainTip = u"إعادة نداء"_s;

// Maps a status to the one colour its tile, badge, chip and card border are built from. A status
// without a branch, such as referred, falls through to the muted text colour, so a new status
// still gets a usable colour.
QColor statusColor(const QString &status) {
    if (status == QueueStatus::waiting)
        return theme().amber;
    if (status == QueueStatus::called)
        return theme().primary;
    if (status == QueueStatus::inExam)
        return theme().purple;
    if (status == QueueStatus::done)
        return theme().green;
    if (status == QueueStatus::left)
        return theme().border;
    return theme().textMuted;
}

// Writes a colour in style sheet form with alpha from 0 to 255. An alpha of 28, as the notice
// background uses, is about 11 percent opaque.
QString rgba(const QColor &c, int alpha) {
    return u"rgba(%1, %2, %3, %4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// Line icons of the page's own buttons, drawn like the module's other icons.
enum class Glyph { speaker, speakerMuted, play, autoRefresh };

// Draws the icon at twice the asked size and marks the pixmap with a device pixel ratio of 2, so
// the painter below still works in logical units: size 22 gives a 44 by 44 pixel image drawn with
// coordinates from 0 to 22. The ratio has to be set before the painter is opened on the pixmap.
// Shapes are fractions of the size, so they scale with it.
QIcon glyphIcon(Glyph glyph, const QColor &color, int size = 22) {
    QPixmap pm(size * 2, size * 2);
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(2.0);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const qreal s = size;
    if (glyph == Glyph::play) {
        QPainterPath path;
        path.moveTo(s * 0.32, s * 0.22);
        path.lineTo(s * 0.78, s * 0.5);
        path.lineTo(s * 0.32, s * 0.78);
        path.closeSubpath();
        p.setBrush(color);
        p.drawPath(path);
        return QIcon(pm);
    }
    if (glyph == Glyph::autoRefresh) {
        // QPainter takes angles in sixteenths of a degree, counted counter-clockwise from three
        // o'clock. The arc starts at 40 degrees and spans 280, which leaves an 80 degree gap on
        // the right side; the arrow head sits at its upper end.
        p.drawArc(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6), 40 * 16, 280 * 16);
        p.setBrush(color);
        QPainterPath head;
        head.moveTo(s * 0.72, s * 0.12);
        head.lineTo(s * 0.8, s * 0.36);
        head.lineTo(s * 0.56, s * 0.32);
        head.closeSubpath();
        p.drawPath(head);
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.06, s * 0.06);
        return QIcon(pm);
    }
    QPainterPath body;
    body.moveTo(s * 0.16, s * 0.4);
    body.lineTo(s * 0.3, s * 0.4);
    body.lineTo(s * 0.5, s * 0.22);
    body.lineTo(s * 0.5, s * 0.78);
    body.lineTo(s * 0.3, s * 0.6);
    body.lineTo(s * 0.16, s * 0.6);
    body.closeSubpath();
    p.setBrush(color);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    if (glyph == Glyph::speaker) {
        p.drawArc(QRectF(s * 0.42, s * 0.34, s * 0.22, s * 0.32), -50 * 16, 100 * 16);
        p.drawArc(QRectF(s * 0.4, s * 0.22, s * 0.4, s * 0.56), -50 * 16, 100 * 16);
    } else {
        p.drawLine(QPointF(s * 0.62, s * 0.38), QPointF(s * 0.84, s * 0.62));
        p.drawLine(QPointF(s * 0.84, s * 0.38), QPointF(s * 0.62, s * 0.62));
    }
    return QIcon(pm);
}

QToolButton *headerButton(const QString &name, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(38, 38);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Builds a label whose text goes through setPlainText. pointDelta is added to the font's own size,
// so 3 means three points larger than normal, and an invalid colour leaves the inherited text
// colour in place.
QLabel *textLabel(const QString &text, QWidget *parent, bool bold = false, qreal pointDelta = 0,
                  const QColor &color = {}) {
    auto *l = new QLabel(parent);
    setPlainText(l, text);
    QFont f = l->font();
    f.setBold(bold);
    if (pointDelta != 0)
        f.setPointSizeF(f.pointSizeF() + pointDelta);
    l->setFont(f);
    if (color.isValid())
        l->setStyleSheet(u"color: %1;"_s.arg(color.name()));
    return l;
}

// The border rule is bound to the object name because a plain QFrame rule would also reach the
// label inside, QLabel being a QFrame. Each box therefore needs its own non-empty name. When the
// caller passes a button address, a button is created there for it to connect; the box owns that
// button as its parent.
QWidget *noticeBox(const QString &name, const QString &text, const QColor &color, QWidget *parent,
                   QPushButton **button = nullptr, const QString &buttonLabel = {}) {
    auto *box = new QFrame(parent);
    box->setObjectName(name);
    box->setStyleSheet(u"#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }"_s.arg(
        name, rgba(color, 28), rgba(color, 90)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 12, 8);
    auto *label = textLabel(text, box, false, 0, color.darker(130));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    if (button) {
        *button = new QPushButton(buttonLabel, box);
        (*button)->setProperty("variant", u"tonal"_s);
        row->addWidget(*button, 0, Qt::AlignVCenter);
    }
    return box;
}

// The pointer says when a button cannot be used; a disabled button ignores clicks by itself.
void setUsable(QAbstractButton *button, bool usable) {
    button->setEnabled(usable);
    button->setCursor(usable ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
}

// The queue number as a number for sorting and speaking; absent when it is no decimal integer.
std::optional<std::int64_t> numberOf(const QString &numberText) {
    return parseDecimalInt(numberText);
}

} // namespace

// One row of the list. Kept across renders and changed in place, so a refresh that brings the same
// rows rebuilds nothing and the list keeps its scroll position.
class QueueRowCard : public QFrame {
  public:
    // Creates the widgets once and leaves them without row data. setRow has to follow before the
    // card means anything: until then m_id is 0, an id that _pick refuses.
    QueueRowCard(DesktopQueueScreen *screen, QWidget *parent) : QFrame(parent), m_screen(screen) {
        setObjectName(u"queueCard"_s);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(12);

        m_badge = new QLabel(this);
        m_badge->setObjectName(u"queueNumber"_s);
        m_badge->setTextFormat(Qt::PlainText);
        m_badge->setAlignment(Qt::AlignCenter);
        m_badge->setFixedSize(48, 48);
        QFont bf = m_badge->font();
        bf.setBold(true);
        bf.setPointSizeF(bf.pointSizeF() + 3);
        m_badge->setFont(bf);
        row->addWidget(m_badge);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_name = textLabel({}, this, true, 1);
        m_name->setObjectName(u"queueName"_s);
        m_name->setMinimumWidth(60);
        // The Ignored policy keeps a long name from widening the card through its size hint. The
        // label takes whatever width the layout leaves, at least 60 pixels, and elideName fits the
        // text to it.
        m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_phone = textLabel({}, this, false, -1, theme().textMuted);
        m_phone->setObjectName(u"queuePhone"_s);
        // Digits alone would align the label by their own direction, away from the name above it.
        m_phone->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        texts->addWidget(m_name);
        texts->addWidget(m_phone);
        row->addLayout(texts, 1);

        m_chip = new QLabel(this);
        m_chip->setObjectName(u"queueStatusChip"_s);
        m_chip->setTextFormat(Qt::PlainText);
        row->addWidget(m_chip);

        m_actions = new QWidget(this);
        auto *bar = new QHBoxLayout(m_actions);
        bar->setContentsMargins(0, 0, 0, 0);
        bar->setSpacing(6);
        m_call = new QPushButton(kCallLabel, m_actions);
        m_call->setObjectName(u"queueCall"_s);
        m_call->setToolTip(kCallLabel + u" (F2: المنتظر التالي)"_s);
        m_start = new QPushButton(kStartLabel, m_actions);
        m_start->setObjectName(u"queueStartExam"_s);
        m_start->setProperty("variant", u"tonal"_s);
        m_start->setToolTip(kStartLabel + u" (F3)"_s);
        m_done = new QPushButton(kDoneLabel, m_actions);
        m_done->setObjectName(u"queueDone"_s);
        m_done->setProperty("variant", u"outlined"_s);
        m_done->setToolTip(kDoneLabel + u" (F4)"_s);
        m_again = new QToolButton(m_actions);
        m_again->setObjectName(u"queueCallAgain"_s);
        m_again->setIcon(glyphIcon(Glyph::speaker, theme().primary));
        m_again->setIconSize(QSize(20, 20));
        m_again->setAutoRaise(true);
        m_again->setToolTip(kCallAgainTip + u" (F6)"_s);
        m_again->setAccessibleName(kCallAgainTip);
        // A braced list in a range-for needs one element type, hence the casts of three push
        // buttons and one tool button to their common base.
        for (QAbstractButton *b :
             {static_cast<QAbstractButton *>(m_call), static_cast<QAbstractButton *>(m_start),
              static_cast<QAbstractButton *>(m_done), static_cast<QAbstractButton *>(m_again)})
            bar->addWidget(b);
        row->addWidget(m_actions);

        // The lambdas read m_id when the click happens, not when the card is built. A card that
        // has been given another row by setRow thus acts on the row it shows now.
        QObject::connect(m_call, &QPushButton::clicked, this, [this] { m_screen->_call(m_id); });
        QObject::connect(m_start, &QPushButton::clicked, this, [this] { m_screen->_startExam(m_id); });
        QObject::connect(m_done, &QPushButton::clicked, this, [this] { m_screen->_markDone(m_id); });
        QObject::connect(m_again, &QToolButton::clicked, this, [this] { m_screen->_callAgain(m_id); });
    }

    QPushButton *callButton() const { return m_call; }

    // Changes only what differs from what is shown.
    void setRow(const Json &row, bool highlighted) {
        // m_shown lets the first call through even if the row happens to equal the
        // default-constructed m_row. Later calls with the same row and highlight return here,
        // which spares the style sheet work on each periodic refresh.
        if (m_shown && row == m_row && highlighted == m_highlighted)
            return;
        m_shown = true;
        m_row = row;
        m_highlighted = highlighted;
        m_id = queueRowId(row);
        const QString status = queueRowStatus(row);
        const QColor color = statusColor(status);
        m_badge->setText(queueRowNumberText(row));
        m_badge->setStyleSheet(u"background: %1; color: %2; border-radius: 12px;"_s.arg(
            rgba(color, 36), color.darker(120).name()));
        const QString name = queueRowPatientName(row);
        m_name->setToolTip(plainToolTip(name));
        // The uncut name is kept because the label holds only the shortened text. Eliding that
        // again after the window grows could never bring the lost letters back.
        m_fullName = name;
        elideName();
        const QString phone = queueRowPatientPhone(row);
        m_phone->setVisible(!phone.isEmpty());
        setPlainText(m_phone, phone);
        // A status with no known label is shown by its raw text rather than as an empty chip.
        m_chip->setText(queueStatusLabel(status).value_or(status));
        m_chip->setStyleSheet(u"background: %1; color: %2; border-radius: 10px; padding: 3px 10px;"_s.arg(
            rgba(color, 36), color.darker(120).name()));
        const bool tinted = status == QueueStatus::called || status == QueueStatus::inExam;
        // Two separate signals share this rule: called and in-examination rows get a faint tint of
        // their status colour, while the row being announced gets a border of 3 pixels in that
        // colour instead of 1 pixel in grey.
        setStyleSheet(u"#queueCard { background: %1; border: %2px solid %3; border-radius: 14px; }"_s.arg(
            tinted ? rgba(color, 18) : u"white"_s, highlighted ? u"3"_s : u"1"_s,
            highlighted ? color.name() : theme().border.name()));
        // Finished and departed rows lose the whole button bar. _canFinish does not look at the
        // status, so this line is what keeps the finish button away from such rows.
        m_actions->setVisible(status != QueueStatus::done && status != QueueStatus::left);
    }

    void setUsability(bool call, bool start, bool done, bool again) {
        setUsable(m_call, call);
        setUsable(m_start, start);
        setUsable(m_done, done);
        setUsable(m_again, again);
    }

  protected:
    // The text set in setRow may have been cut for an earlier width, so the name is elided again
    // from the full text whenever the card changes size.
    void resizeEvent(QResizeEvent *event) override {
        QFrame::resizeEvent(event);
        elideName();
    }

  private:
    void elideName() {
        const int width = std::max(40, m_name->width());
        m_name->setText(m_name->fontMetrics().elidedText(m_fullName, Qt::ElideRight, width));
    }

    DesktopQueueScreen *m_screen;
    Json m_row;
    bool m_shown = false;
    bool m_highlighted = false;
    std::int64_t m_id = 0;
    QString m_fullName;
    QLabel *m_badge = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_phone = nullptr;
    QLabel *m_chip = nullptr;
    QWidget *m_actions = nullptr;
    QPushButton *m_call = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_done = nullptr;
    QToolButton *m_again = nullptr;
};

// The widgets must exist before _render writes to them, so the build steps come first. The user is
// moved into m_user, which is why the secretary flag is read from the member and not from the
// parameter. The first load is a visible one, and the refresh timer starts after it has been
// launched.
DesktopQueueScreen::DesktopQueueScreen(UserModel user, QWidget *parent)
    : QWidget(parent), m_user(std::move(user)), m_isSecretary(m_user.isSecretary()),
      m_status(sl().get<DesktopSyncStatusService>()), m_tts(ArabicTtsService::instance()),
      m_loader(
          DesktopQueueLoader::create(sl().get<QueueRepository>(), m_status, sl().find<DesktopOutboxStore>(),
                                     sl().find<DesktopOfflineSnapshotStore>(), m_user.id, m_isSecretary)) {
    setObjectName(u"desktopQueueScreen"_s);
    _buildUi();
    _buildShortcuts();

    // Taking the counter before connecting makes its present value the baseline, so the first
    // change signal reloads only if the counter has moved since.
    m_lastQueueNonce = m_status.queueListRefreshNonce();
    connect(&m_status, &DesktopSyncStatusService::changed, this, &DesktopQueueScreen::_onSyncChanged);
    // One slot for the whole program; after this page is gone the callback does nothing.
    QPointer<DesktopQueueScreen> guard(this);
    m_tts.onComplete([guard] {
        // During a sequence, the end of one phrase is not the end of the announcement; another
        // phrase may follow. While m_sequenceRunning is set, the coroutine itself lowers the
        // announcing state.
        if (guard && !guard->m_sequenceRunning)
            guard->_setAnnouncing(false);
    });
    connect(&m_refreshTimer, &QTimer::timeout, this, &DesktopQueueScreen::_onTick);
    _render();
    _reload(false);
    _startAutoRefresh();
}

// Speech belongs to a process-wide service and would carry on after the page has closed, so it is
// stopped here. Coroutines still suspended are not awaited; they find their guard empty when they
// resume and end.
DesktopQueueScreen::~DesktopQueueScreen() {
    m_refreshTimer.stop();
    m_tts.stop();
}

// --- building -------------------------------------------------------------------------------------

void DesktopQueueScreen::_buildUi() {
    // Creates the fixed widgets a single time. Later changes of text, visibility and page go
    // through _render, and the row cards are added by _renderRows, so nothing here depends on
    // loaded data.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 18, 24, 12);
    root->setSpacing(12);
    root->addWidget(_buildHeader());

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // These four statuses are also the keys of m_tileCounts. _render looks up the same four and
    // uses the returned labels without a null check, so a tile dropped here has to be dropped
    // there too.
    const QList<std::pair<QString, QString>> tileDefs{{QueueStatus::waiting, u"في الانتظار"_s},
                                                      {QueueStatus::called, u"تم النداء"_s},
                                                      {QueueStatus::inExam, u"داخل الفحص"_s},
                                                      {QueueStatus::done, u"مكتمل"_s}};
    for (const auto &[status, label] : tileDefs) {
        auto *tile = new QFrame(this);
        tile->setObjectName(u"queueTile_"_s + status);
        const QColor c = statusColor(status);
        tile->setStyleSheet(
            u"#queueTile_%1 { background: white; border: 1px solid %2; border-radius: 14px; }"_s.arg(
                status, rgba(c, 80)));
        auto *column = new QVBoxLayout(tile);
        column->setContentsMargins(14, 10, 14, 10);
        auto *count = textLabel(u"0"_s, tile, true, 8, c);
        count->setObjectName(u"queueTileCount"_s);
        column->addWidget(count);
        column->addWidget(textLabel(label, tile, false, 0, theme().textBody));
        m_tileCounts.insert(status, count);
        tiles->addWidget(tile, 1);
    }
    root->addLayout(tiles);

    m_savedCopyNotice = noticeBox(
        u"queueSavedCopyNotice"_s,
        u"عرض نسخة طابور محفوظة على الجهاز. بعد الاتصال سيُحدَّث الطابور من الخادم تلقائياً عند التحديث أو المزامنة."_s,
        theme().amber, this);
    root->addWidget(m_savedCopyNotice);
    m_noCopyNotice = noticeBox(
        u"queueNoCopyNotice"_s,
        u"أنت غير متصل ولم تُحفظ بعد نسخة طابور اليوم على هذا الجهاز. القائمة تظهر فارغة؛ بعد الاتصال افتح الطابور مرة واحدة على الأقل لتحميل البيانات وللعمل أوفلاين لاحقاً."_s,
        theme().amber, this, &m_noCopyRetry, u"إعادة المحاولة"_s);
    m_noCopyRetry->setObjectName(u"queueNoCopyRetry"_s);
    connect(m_noCopyRetry, &QPushButton::clicked, this, [this] { _reload(false); });
    root->addWidget(m_noCopyNotice);
    m_announcingNotice = noticeBox(u"queueAnnouncingNotice"_s, u"جاري نداء المريض بالصوت..."_s,
                                   theme().primary, this, &m_stopButton, u"إيقاف"_s);
    m_stopButton->setObjectName(u"queueStop"_s);
    connect(m_stopButton, &QPushButton::clicked, this, [this] { _stopAnnouncement(); });
    root->addWidget(m_announcingNotice);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Each chip's key is compared directly with a row's status when filtering. Statuses without a
    // chip, such as referred and left, can be seen only under the filter for all rows.
    const QList<std::pair<QString, QString>> chipDefs{{kFilterAll, u"الكل"_s},
                                                      {QueueStatus::waiting, u"في الانتظار"_s},
                                                      {QueueStatus::called, u"تم النداء"_s},
                                                      {QueueStatus::inExam, u"داخل الفحص"_s},
                                                      {QueueStatus::done, u"مكتمل"_s}};
    for (const auto &[filter, label] : chipDefs) {
        auto *chip = new QPushButton(this);
        chip->setObjectName(u"queueFilter_"_s + filter);
        // The bare label is stored apart because _render rewrites the chip text with a count each
        // time. Building on the shown text would pile up counts, as in a label followed by (3)
        // (4).
        chip->setProperty("chipLabel", label);
        // Qt toggles a checkable button on each click, so clicking the active chip would uncheck
        // it. The click handler goes through setFilter to _render, which sets the checked state
        // again from m_filter.
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(u"QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 14px;"
                            " background: white; color: %2; }"
                            "QPushButton:checked { background: %3; border-color: %3; color: white; }"_s.arg(
                                theme().border.name(), theme().textBody.name(), theme().accent.name()));
        // The handler runs long after chipDefs is gone, so it carries its own copy of the filter
        // key.
        const QString f = filter;
        connect(chip, &QPushButton::clicked, this, [this, f] { setFilter(f); });
        m_chips.insert(filter, chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    root->addLayout(chips);

    // Four pages share this stack: loading, error, empty and the list. _render alone chooses among
    // them, and the cards in the list page live on while another page is in front.
    m_body = new QStackedWidget(this);
    m_loadingPage = new QWidget(m_body);
    m_loadingPage->setObjectName(u"queueLoading"_s);
    {
        auto *column = new QVBoxLayout(m_loadingPage);
        column->addStretch(1);
        column->addWidget(new CircularProgressIndicator(36, 4, m_loadingPage), 0, Qt::AlignCenter);
        column->addWidget(textLabel(u"جاري تحميل الطابور..."_s, m_loadingPage, false, 0, theme().textMuted),
                          0, Qt::AlignCenter);
        column->addStretch(1);
    }
    m_body->addWidget(m_loadingPage);

    m_errorPage = new QWidget(m_body);
    m_errorPage->setObjectName(u"queueError"_s);
    {
        auto *column = new QVBoxLayout(m_errorPage);
        column->addStretch(1);
        m_errorText = textLabel({}, m_errorPage, false, 1, theme().error);
        m_errorText->setObjectName(u"queueErrorText"_s);
        m_errorText->setAlignment(Qt::AlignCenter);
        m_errorText->setWordWrap(true);
        column->addWidget(m_errorText);
        auto *retry = new QPushButton(u"إعادة المحاولة"_s, m_errorPage);
        retry->setObjectName(u"queueErrorRetry"_s);
        connect(retry, &QPushButton::clicked, this, [this] { _reload(false); });
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch(1);
    }
    m_body->addWidget(m_errorPage);

    m_emptyPage = new QWidget(m_body);
    m_emptyPage->setObjectName(u"queueEmpty"_s);
    {
        auto *column = new QVBoxLayout(m_emptyPage);
        column->addStretch(1);
        m_emptyTitle = textLabel({}, m_emptyPage, true, 3, theme().textStrong);
        m_emptyTitle->setObjectName(u"queueEmptyTitle"_s);
        m_emptyTitle->setAlignment(Qt::AlignCenter);
        m_emptyText = textLabel({}, m_emptyPage, false, 0, theme().textMuted);
        m_emptyText->setObjectName(u"queueEmptyText"_s);
        m_emptyText->setAlignment(Qt::AlignCenter);
        m_emptyText->setWordWrap(true);
        column->addWidget(m_emptyTitle);
        column->addWidget(m_emptyText);
        column->addStretch(1);
    }
    m_body->addWidget(m_emptyPage);

    m_listArea = new QScrollArea(m_body);
    m_listArea->setObjectName(u"queueList"_s);
    m_listArea->setWidgetResizable(true);
    m_listArea->setFrameShape(QFrame::NoFrame);
    m_listArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listHost = new QWidget(m_listArea);
    m_listHost->setObjectName(u"queueListHost"_s);
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(0, 0, 4, 0);
    m_listLayout->setSpacing(10);
    // The stretch stays last in the layout and pushes a short list to the top. _renderRows inserts
    // card i at index i, which always lands before the stretch.
    m_listLayout->addStretch(1);
    m_listArea->setWidget(m_listHost);
    m_body->addWidget(m_listArea);
    root->addWidget(m_body, 1);
}

// The mute and auto-refresh buttons get no icon or tooltip here because both depend on state;
// _render sets them. The caller places the returned widget in the layout.
QWidget *DesktopQueueScreen::_buildHeader() {
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(textLabel(u"إدارة طابور المرضى"_s, header, true, 5, theme().textStrong));
    m_summary = textLabel({}, header, false, 0, theme().textMuted);
    m_summary->setObjectName(u"queueSummary"_s);
    titles->addWidget(m_summary);
    row->addLayout(titles, 1);

    m_muteButton = headerButton(u"queueMute"_s, header);
    connect(m_muteButton, &QToolButton::clicked, this, &DesktopQueueScreen::toggleMute);
    m_previewButton = headerButton(u"queuePreview"_s, header);
    m_previewButton->setIcon(glyphIcon(Glyph::play, theme().primary));
    m_previewButton->setToolTip(u"معاينة صوت النداء"_s);
    connect(m_previewButton, &QToolButton::clicked, this,
            [this] { spawn(this, _previewVoice(), "DesktopQueueScreen: voice preview"); });
    m_settingsButton = headerButton(u"queueVoiceSettings"_s, header);
    m_settingsButton->setIcon(desktopIcon(DesktopIcon::settings, theme().primary, 22));
    m_settingsButton->setToolTip(u"إعدادات الصوت"_s);
    connect(m_settingsButton, &QToolButton::clicked, this, [this] { openVoiceSettings(); });
    m_autoRefreshButton = headerButton(u"queueAutoRefresh"_s, header);
    connect(m_autoRefreshButton, &QToolButton::clicked, this, &DesktopQueueScreen::toggleAutoRefresh);
    m_refreshButton = headerButton(u"queueRefresh"_s, header);
    m_refreshButton->setIcon(desktopIcon(DesktopIcon::sync, theme().primary, 22));
    m_refreshButton->setToolTip(u"تحديث الآن"_s);
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { _reload(false); });
    for (QToolButton *b :
         {m_muteButton, m_previewButton, m_settingsButton, m_autoRefreshButton, m_refreshButton})
        row->addWidget(b);
    return header;
}

// Forwards calls and loaded rows to the board. The board is the receiver of both connections, so
// they end when either side is destroyed. Call this once per board: a second call adds a second
// pair of connections and each patient call would be recorded twice.
void DesktopQueueScreen::feedWaitingRoom(WaitingRoomBoard &board) {
    WaitingRoomBoard *target = &board;
    connect(this, &DesktopQueueScreen::patientCalled, target,
            [target](std::int64_t id, const QString &numberText, const QString &name) {
                target->recordCall({id, numberText, name});
            });
    connect(this, &DesktopQueueScreen::queueLoaded, target, &WaitingRoomBoard::followLoad);
}

void DesktopQueueScreen::_buildShortcuts() {
    // The shortcut works only while the keyboard focus is in this page or one of its children, so
    // the same keys stay free elsewhere in the window. The bound functions only choose a row;
    // whether the action is allowed is checked in the action methods.
    const auto bind = [this](const QKeySequence &keys, std::function<void()> run) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(run));
    };
    bind(QKeySequence(Qt::Key_F2), [this] {
        if (auto id = _nextWaiting())
            _call(*id);
    });
    bind(QKeySequence(Qt::Key_F3), [this] {
        // Prefers the patient called last, provided that row still has the called status, and
        // otherwise takes the lowest called number. With 3 and 7 both called and 7 called last, F3
        // starts 7; once 7 is in examination the next F3 starts 3.
        const std::optional<std::int64_t> id =
            m_lastCalledId && _pick(*m_lastCalledId) && _pick(*m_lastCalledId)->status == QueueStatus::called
                ? m_lastCalledId
                : _firstWithStatus(QueueStatus::called);
        if (id)
            _startExam(*id);
    });
    bind(QKeySequence(Qt::Key_F4), [this] {
        if (auto id = _firstWithStatus(QueueStatus::inExam))
            _markDone(*id);
    });
    bind(QKeySequence(Qt::Key_F6), [this] {
        if (auto id = _calledForAgain())
            _callAgain(*id);
    });
    bind(QKeySequence(Qt::CTRL | Qt::Key_M), [this] { toggleMute(); });
}

// --- rendering ------------------------------------------------------------------------------------

void DesktopQueueScreen::_render() {
    // The counts run over all loaded rows, whatever the filter, so tiles and chips do not change
    // when a chip is clicked. Each comparison adds 0 or 1.
    int waiting = 0, called = 0, inExam = 0, done = 0;
    for (const Json &row : m_rows) {
        const QString status = queueRowStatus(row);
        waiting += status == QueueStatus::waiting;
        called += status == QueueStatus::called;
        inExam += status == QueueStatus::inExam;
        done += status == QueueStatus::done;
    }
    const int total = int(m_rows.size());
    m_summary->setText(total == 0 ? u"لا يوجد مرضى في الطابور حالياً"_s
                                  : u"إجمالي "_s + QString::number(total) + u" مريض • "_s +
                                        QString::number(waiting) + u" في الانتظار"_s);
    m_tileCounts.value(QueueStatus::waiting)->setText(QString::number(waiting));
    m_tileCounts.value(QueueStatus::called)->setText(QString::number(called));
    m_tileCounts.value(QueueStatus::inExam)->setText(QString::number(inExam));
    m_tileCounts.value(QueueStatus::done)->setText(QString::number(done));
    // The total includes statuses that have no chip, so the other chips need not add up to it. Two
    // waiting, one called, one done and one referred give 5 for all rows but 2, 1, 0 and 1 for the
    // rest.
    const QHash<QString, int> chipCounts{{kFilterAll, total},
                                         {QueueStatus::waiting, waiting},
                                         {QueueStatus::called, called},
                                         {QueueStatus::inExam, inExam},
                                         {QueueStatus::done, done}};
    for (auto it = m_chips.begin(); it != m_chips.end(); ++it) {
        it.value()->setText(it.value()->property("chipLabel").toString() + u" ("_s +
                            QString::number(chipCounts.value(it.key())) + u")"_s);
        it.value()->setChecked(it.key() == m_filter);
    }

    m_muteButton->setIcon(
        glyphIcon(m_muted ? Glyph::speakerMuted : Glyph::speaker, m_muted ? theme().error : theme().primary));
    m_muteButton->setToolTip((m_muted ? u"تشغيل الصوت"_s : u"كتم الصوت"_s) + u" (Ctrl+M)"_s);
    setUsable(m_previewButton, !m_announcing);
    m_autoRefreshButton->setIcon(
        glyphIcon(Glyph::autoRefresh, m_autoRefresh ? theme().green : theme().neutral));
    m_autoRefreshButton->setToolTip(m_autoRefresh ? u"التحديث التلقائي مفعّل"_s : u"التحديث التلقائي متوقف"_s);
    // A silent refresh does not set m_loading, so the button goes out of use only while a visible
    // load runs.
    setUsable(m_refreshButton, !m_loading);

    // The flags describe the last finished load. Both notices stay hidden during a visible load so
    // that they do not speak about data that is just being replaced.
    m_savedCopyNotice->setVisible(m_showingSavedCopy && !m_loading);
    m_noCopyNotice->setVisible(m_offlineWithoutCopy && !m_loading && !m_showingSavedCopy);
    setUsable(m_noCopyRetry, !m_busy);
    m_announcingNotice->setVisible(m_announcing);

    int shown = 0;
    for (const Json &row : m_rows)
        shown += m_filter == kFilterAll || queueRowStatus(row) == m_filter;
    // The order of these branches is a ranking: loading hides everything, an error hides the rows
    // even though m_rows may still hold them, and the empty page appears when the filter leaves
    // nothing. A filter with no match is thus told apart from a queue with no patients.
    if (m_loading) {
        m_body->setCurrentWidget(m_loadingPage);
    } else if (m_error) {
        setPlainText(m_errorText, *m_error);
        m_body->setCurrentWidget(m_errorPage);
    } else if (shown == 0) {
        if (m_offlineWithoutCopy && m_filter == kFilterAll) {
            m_emptyTitle->setText(u"لا توجد بيانات محلية للطابور"_s);
            m_emptyText->setText(
                u"هذا طبيعي في أول استخدام دون إنترنت. عند توفر الشبكة افتح هذه الصفحة مرة ليُحفظ الطابور على الجهاز."_s);
        } else if (m_filter == kFilterAll) {
            m_emptyTitle->setText(u"لا يوجد مرضى في طابور اليوم"_s);
            m_emptyText->setText(u"سيظهر المرضى هنا عند إضافتهم للطابور"_s);
        } else {
            m_emptyTitle->setText(u"لا يوجد مرضى بهذه الحالة"_s);
            m_emptyText->setText(u"جرّب فلتراً آخر"_s);
        }
        m_body->setCurrentWidget(m_emptyPage);
    } else {
        m_body->setCurrentWidget(m_listArea);
    }
    // The cards are brought up to date even when another page is in front, so the list is ready as
    // soon as it is shown. The rendered signal comes last, after cards and dialog match the state.
    _renderRows();
    _renderVoiceDialog();
    emit rendered();
}

// Matches rows to existing cards by key. Each card still needed is taken out of m_cards and put
// into kept; what remains in m_cards afterwards belongs to no visible row and is removed. A card
// filtered out is destroyed too and built anew when its row returns.
void DesktopQueueScreen::_renderRows() {
    QList<QueueRowCard *> order;
    QHash<QString, QueueRowCard *> kept;
    bool created = false;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Json &row = m_rows[i];
        if (m_filter != kFilterAll && queueRowStatus(row) != m_filter)
            continue;
        const std::int64_t id = queueRowId(row);
        // Rows without an id are keyed by their position in m_rows. Ids 5, 0, 5 give the keys
        // id:5, pos:1 and pos:2. A card keyed by position may receive a different patient after a
        // refresh, which setRow handles by updating its contents.
        QString key = id != 0 ? u"id:"_s + QString::number(id) : u"pos:"_s + QString::number(i);
        if (kept.contains(key)) // two rows with one id: the second is told apart by its place
            key = u"pos:"_s + QString::number(i);
        QueueRowCard *card = m_cards.take(key);
        if (!card) {
            card = new QueueRowCard(this, m_listHost);
            created = true;
        }
        kept.insert(key, card);
        order.append(card);
        // The highlight lasts only as long as the announcement. The start and end of an
        // announcement both render through _setAnnouncing, which is what puts the thick border on
        // and takes it off.
        card->setRow(row, m_announcing && m_lastCalledId && id == *m_lastCalledId);
        const Pick pick{id, queueRowPatientName(row), queueRowNumberText(row), queueRowStatus(row),
                        queueRowIsLocalPending(row)};
        card->setUsability(_canCall(pick), _canStart(pick), _canFinish(pick), _canCallAgain(pick));
    }
    for (QueueRowCard *gone : std::as_const(m_cards)) {
        // The card is hidden at once, since it would otherwise stay visible until the event loop
        // deletes it. Deletion is deferred because a render can run inside the click handler of
        // one of the card's own buttons.
        m_listLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_cards = std::move(kept);
    // An unchanged order leaves the layout alone, so a refresh with the same rows cannot disturb
    // the scroll position.
    if (order != m_cardOrder) {
        for (int i = 0; i < order.size(); ++i) {
            // Only cards that are out of place move. Going from A, B, C to C, A, B moves C to the
            // front, after which A and B already sit at 1 and 2. A new card has index -1 and is
            // therefore inserted.
            if (m_listLayout->indexOf(order[i]) != i) {
                m_listLayout->removeWidget(order[i]);
                m_listLayout->insertWidget(i, order[i]);
            }
            // A child created after its parent became visible stays hidden until it is shown
            // explicitly.
            order[i]->show();
        }
        m_cardOrder = order;
    }
    // The cards fade in one after another when the page first fills, never on later renders.
    if (created && !m_filledOnce && !order.isEmpty() && !m_loading) {
        m_filledOnce = true;
        // Card i starts after 45 times i milliseconds and fades for 260. With the limit of 20 the
        // last one starts at 855 ms and ends at 1115 ms; further cards appear at once, so a long
        // queue does not keep the user waiting.
        for (int i = 0; i < order.size() && i < 20; ++i) {
            auto *effect = new QGraphicsOpacityEffect(order[i]);
            // Full transparency is set right away, not when the animation starts, or later cards
            // would be visible during their delay and then blink out.
            effect->setOpacity(0.0);
            order[i]->setGraphicsEffect(effect);
            auto *fade = new QPropertyAnimation(effect, "opacity", order[i]);
            fade->setDuration(260);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            fade->setEasingCurve(QEasingCurve::OutCubic);
            QPointer<QueueRowCard> card(order[i]);
            // Removing the effect after the fade also deletes it and returns the card to normal
            // painting, without the detour through an offscreen image.
            connect(fade, &QPropertyAnimation::finished, order[i], [card] {
                if (card)
                    card->setGraphicsEffect(nullptr);
            });
            // The animation is the timer's context object and a child of its card. If the card is
            // removed before its turn, the animation goes with it and the timer never fires.
            QTimer::singleShot(45 * i, fade, [fade] { fade->start(QAbstractAnimation::DeleteWhenStopped); });
            ++m_entranceAnimations;
        }
    } else if (!order.isEmpty() && !m_loading) {
        // Marks the page as filled when there are cards but none had to be created in this render,
        // so that patients added later appear without a fade.
        m_filledOnce = true;
    }
}

// Finds a card by row id. The result is null when the row is filtered out, and also for a row
// keyed by position, which includes the second of two rows sharing an id.
QWidget *DesktopQueueScreen::cardFor(std::int64_t id) const {
    return m_cards.value(u"id:"_s + QString::number(id));
}

void DesktopQueueScreen::_setAnnouncing(bool on) {
    if (m_announcing == on)
        return;
    m_announcing = on;
    _render();
}

void DesktopQueueScreen::_renderVoiceDialog() {
    // The buttons are looked up by object name, so the names here have to match those given in
    // openVoiceSettings. A preview can be started only when nothing is being announced, and
    // stopped only when something is.
    if (!m_voiceDialog)
        return;
    if (auto *preview = m_voiceDialog->findChild<QPushButton *>(u"voicePreview"_s))
        setUsable(preview, !m_announcing);
    if (auto *stop = m_voiceDialog->findChild<QPushButton *>(u"voiceStop"_s))
        setUsable(stop, m_announcing);
}

// --- loading --------------------------------------------------------------------------------------

void DesktopQueueScreen::_reload(bool silent) {
    spawn(this, _loadQueue(silent), "DesktopQueueScreen: load");
}

// Loads the queue and applies the result. A visible load shows the spinner and clears the old
// error first; a silent one leaves the page untouched until the rows arrive.
QCoro::Task<void> DesktopQueueScreen::_loadQueue(bool silent) {
    QPointer<DesktopQueueScreen> guard(this);
    // Each load takes the next number. If load 4 starts while load 3 is waiting, the predicate
    // handed to the loader turns false for load 3, which tells the loader that its result is no
    // longer wanted.
    const quint64 generation = ++m_loadGeneration;
    if (!silent) {
        m_loading = true;
        m_error.reset();
        if (m_status.online())
            m_offlineWithoutCopy = false;
        _render();
    }
    const DesktopQueueLoader::StillWanted current = [guard, this, generation] {
        return guard && generation == m_loadGeneration;
    };
    // The local copy shares ownership of the loader, which keeps it alive through the wait even if
    // the page, and m_loader with it, is destroyed.
    const std::shared_ptr<DesktopQueueLoader> loader = m_loader;
    std::optional<DesktopQueueLoad> loaded = co_await loader->load(current);
    if (!guard || !loaded)
        co_return;
    using Source = DesktopQueueLoad::Source;
    // Cleared for silent loads as well, because a silent load may have overtaken a visible one
    // that had put up the spinner.
    m_loading = false;
    switch (loaded->source) {
    case Source::server:
    case Source::savedCopy:
        m_rows = std::move(loaded->rows);
        m_showingSavedCopy = loaded->source == Source::savedCopy;
        m_offlineWithoutCopy = false;
        m_error.reset();
        // Sent only for rows that came from the server or the saved copy. Listeners hear nothing
        // when a load fails or finds no copy, so they are not handed an empty queue in those
        // cases.
        emit queueLoaded(m_rows);
        break;
    case Source::offlineNoCopy:
        m_rows.clear();
        m_showingSavedCopy = false;
        m_offlineWithoutCopy = true;
        m_error.reset();
        break;
    case Source::failed:
        // The rows stay; a silent refresh never puts an error in place of the list.
        m_showingSavedCopy = false;
        m_offlineWithoutCopy = false;
        // After a silent failure m_error keeps its value: a list on screen stays, and an error
        // page from an earlier visible load stays as well.
        if (!silent)
            m_error = loaded->error;
        break;
    }
    _render();
    emit loadFinished();
}

void DesktopQueueScreen::_startAutoRefresh() {
    // Stopping first means the interval always counts from now. Switching auto-refresh on does not
    // load at once; the first refresh comes one full interval later.
    m_refreshTimer.stop();
    if (m_autoRefresh)
        m_refreshTimer.start(kAutoRefresh);
}

void DesktopQueueScreen::toggleAutoRefresh() {
    m_autoRefresh = !m_autoRefresh;
    _startAutoRefresh();
    _render();
}

// A tick that falls into an action or announcement is dropped, not postponed; the next attempt is
// the next tick of the timer.
void DesktopQueueScreen::_onTick() {
    // An action or an announcement runs: the spinner must not cut in.
    if (m_busy || m_announcing)
        return;
    _reload(true);
}

void DesktopQueueScreen::_onSyncChanged() {
    // Only the queue-refresh counter reloads; a change of connectivity alone does not.
    if (m_status.queueListRefreshNonce() == m_lastQueueNonce)
        return;
    m_lastQueueNonce = m_status.queueListRefreshNonce();
    _reload(true);
}

// Filtering needs no load, since m_rows always holds the unfiltered queue. A render is enough to
// rebuild the cards and chips.
void DesktopQueueScreen::setFilter(const QString &filter) {
    m_filter = filter;
    _render();
}

// --- actions --------------------------------------------------------------------------------------

std::optional<DesktopQueueScreen::Pick> DesktopQueueScreen::_pick(std::int64_t id) const {
    // An id of 0 stands for a row that cannot be addressed, so it never yields a pick. The Pick
    // returned is a copy of the row's fields and stays valid while a load replaces m_rows during
    // an action.
    if (id == 0)
        return std::nullopt;
    for (const Json &row : m_rows) {
        if (row.is_object() && queueRowId(row) == id)
            return Pick{id, queueRowPatientName(row), queueRowNumberText(row), queueRowStatus(row),
                        queueRowIsLocalPending(row)};
    }
    return std::nullopt;
}

// A referred patient can be called like a waiting one. The F2 shortcut is narrower, as
// _nextWaiting considers only waiting rows.
bool DesktopQueueScreen::_canCall(const Pick &r) const {
    return !m_busy && r.id != 0 && (r.status == QueueStatus::waiting || r.status == QueueStatus::referred);
}
// An examination may start without a call before it, so waiting and referred rows qualify besides
// called ones.
bool DesktopQueueScreen::_canStart(const Pick &r) const {
    return !m_busy && r.id != 0 &&
           (r.status == QueueStatus::waiting || r.status == QueueStatus::called ||
            r.status == QueueStatus::referred);
}
bool DesktopQueueScreen::_canFinish(const Pick &r) const {
    return !m_busy && r.id != 0;
}
// Calling again changes no status and consists of little but the announcement, which is why muting
// rules it out while _canCall ignores muting.
bool DesktopQueueScreen::_canCallAgain(const Pick &r) const {
    return !m_busy && r.id != 0 && r.status == QueueStatus::called && !m_muted;
}

// Looks the row up afresh and applies the rule at the moment of the click or key press. The button
// state dates from the last render and shortcuts bypass the buttons, so this is the check that
// counts.
std::optional<DesktopQueueScreen::Pick> DesktopQueueScreen::_pickIf(std::int64_t id, CanRun allowed) const {
    std::optional<Pick> row = _pick(id);
    if (row && !(this->*allowed)(*row))
        row.reset();
    return row;
}

void DesktopQueueScreen::_call(std::int64_t id) {
    if (const std::optional<Pick> row = _pickIf(id, &DesktopQueueScreen::_canCall)) {
        // Recorded before the action runs, because the card highlight during the announcement
        // depends on it. If the action fails the id stays, which does no harm to F3 and F6: both
        // check that the row has the called status before using it.
        m_lastCalledId = id;
        spawn(this, _actOnQueue(DesktopQueueAction::call, u"تم استدعاء المريض"_s, *row, true),
              "DesktopQueueScreen: call");
    }
}

void DesktopQueueScreen::_startExam(std::int64_t id) {
    if (const std::optional<Pick> row = _pickIf(id, &DesktopQueueScreen::_canStart))
        spawn(this, _actOnQueue(DesktopQueueAction::startExam, u"تم بدء الفحص"_s, *row, false),
              "DesktopQueueScreen: start examination");
}

void DesktopQueueScreen::_markDone(std::int64_t id) {
    if (const std::optional<Pick> row = _pickIf(id, &DesktopQueueScreen::_canFinish))
        spawn(this, _actOnQueue(DesktopQueueAction::markDone, u"تم إنهاء الحالة"_s, *row, false),
              "DesktopQueueScreen: mark done");
}

// Repeats only the signal and the speech; no action goes to the loader and m_busy is not set. A
// newer announcement may therefore start meanwhile and overtake this one through the generation
// counter.
void DesktopQueueScreen::_callAgain(std::int64_t id) {
    if (const std::optional<Pick> row = _pickIf(id, &DesktopQueueScreen::_canCallAgain)) {
        m_lastCalledId = id;
        emit patientCalled(id, row->numberText, row->name);
        spawn(this, _announceQueueCall(row->name, row->numberText), "DesktopQueueScreen: call again");
    }
}

// Runs one action from start to end: mark busy, let the loader act, show the outcome, announce if
// asked, reload after an online action, then release. On failure the rows stay as they are and
// only the message appears.
QCoro::Task<void> DesktopQueueScreen::_actOnQueue(DesktopQueueAction action, QString message, Pick row,
                                                  bool announce) {
    QPointer<DesktopQueueScreen> guard(this);
    if (m_busy)
        co_return;
    m_busy = true;
    _render();
    const std::shared_ptr<DesktopQueueLoader> loader = m_loader;
    // The rows of the moment; once the page is gone, those it showed when the action began.
    const QueueRows atStart = m_rows;
    const DesktopQueueLoader::RowsNow rowsNow = [guard, this, atStart] { return guard ? m_rows : atStart; };
    const DesktopQueueActionResult result =
        co_await loader->act(action, row.id, row.localPending, message, rowsNow);
    if (!guard)
        co_return;
    if (!result.succeeded()) {
        MessageBar::showError(result.notice);
    } else {
        // When the loader returns changed rows, they are shown immediately and the page counts as
        // displaying the saved copy, since these rows did not come from a fresh server load.
        if (result.rows) {
            m_rows = *result.rows;
            m_showingSavedCopy = true;
            m_offlineWithoutCopy = false;
            _render();
        }
        MessageBar::showSuccess(result.notice);
        // Busy lasts through the whole announcement, so no second action cuts it off.
        if (announce) {
            emit patientCalled(row.id, row.numberText, row.name);
            co_await _announceQueueCall(row.name, row.numberText);
        }
        if (!guard)
            co_return;
        // An online action is followed by a visible reload that brings the server's new state.
        // m_busy is still set during it, so the action buttons stay disabled until those rows are
        // in place.
        if (result.road == DesktopQueueActionResult::Road::online)
            co_await _loadQueue(false);
        if (!guard)
            co_return;
    }
    // Success and failure both arrive here. The returns above are taken only when the page is gone
    // or, at the top, when another action holds the flag, which that action then releases itself.
    m_busy = false;
    _render();
    emit actionFinished();
}

// Polls the speech service until neither its sound nor the system voice is running. It also ends
// when live turns false or kPhraseLimit is reached, so a voice that never reports its end cannot
// hold the page busy forever. The limit applies to each phrase separately.
QCoro::Task<void> DesktopQueueScreen::_waitForSpeechEnd(std::function<bool()> live) {
    QPointer<DesktopQueueScreen> guard(this);
    ArabicTtsService &tts = m_tts;
    QElapsedTimer elapsed;
    elapsed.start();
    while (guard && live() && (tts.soundPlaying() || tts.systemSpeechRunning()) &&
           elapsed.elapsed() < kPhraseLimit.count())
        co_await QCoro::sleepFor(kSpeechPoll);
}

// Plays the bell, then two phrases with pauses between them. The live check is repeated after each
// wait, so a stop, a mute, a newer announcement or the end of the page takes effect at the next
// step instead of after the whole sequence.
QCoro::Task<void> DesktopQueueScreen::_announceQueueCall(QString name, QString numberText) {
    QPointer<DesktopQueueScreen> guard(this);
    if (m_muted)
        co_return;
    ArabicTtsService &tts = m_tts; // the process's service; outlives the page
    const quint64 token = ++m_announceGeneration;
    const auto live = [guard, this, token] { return guard && token == m_announceGeneration && !m_muted; };
    // Set before any sound so that the service's completion callback, which fires per phrase, does
    // not lower the announcing state between the first and second phrase.
    m_sequenceRunning = true;
    _setAnnouncing(true);
    try {
        co_await QueueAlertBell::play();
        if (live())
            co_await QCoro::sleepFor(kBellGap);
        if (live()) {
            const std::optional<std::int64_t> parsed = numberOf(numberText);
            // Text that is not a number, or a number outside the int range, is passed as 0: 12
            // stays 12, while 5000000000 becomes 0 instead of being cut to some other number. The
            // second phrase is built from the original text and so does not depend on this
            // conversion.
            const int number = parsed && *parsed >= std::numeric_limits<int>::min() &&
                                       *parsed <= std::numeric_limits<int>::max()
                                   ? int(*parsed)
                                   : 0;
            // Nothing could be spoken: the announcement ends here instead of never.
            const bool first = co_await tts.speakPatientQueue(name, number);
            if (first && live())
                co_await _waitForSpeechEnd(live);
            if (first && live())
                co_await QCoro::sleepFor(kPhraseGap);
            if (first && live()) {
                // Read just before the second phrase, so moving the speed slider during the first
                // one still takes effect here.
                const double speed = m_speechSpeed;
                const QString second = u"الرقم "_s + ArabicTtsService::prepareIraqiText(numberText) +
                                       u"، "_s + name + u"، تفضل"_s;
                const bool spoken = co_await tts.speak(second, speed);
                if (spoken && live())
                    co_await _waitForSpeechEnd(live);
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "DesktopQueueScreen: announcement failed:" << e.what();
    }
    // Only the current sequence may reset the state. One that was overtaken would otherwise switch
    // off the notice and highlight of the announcement that replaced it. The exception handler
    // falls through to this point, so a failure also ends the announcing state.
    if (guard && token == m_announceGeneration) {
        m_sequenceRunning = false;
        _setAnnouncing(false);
    }
}

QCoro::Task<void> DesktopQueueScreen::_previewVoice() {
    QPointer<DesktopQueueScreen> guard(this);
    ArabicTtsService &tts = m_tts;
    const quint64 token = ++m_announceGeneration;
    // Unlike in _announceQueueCall, muting is left out of this test, since a preview started while
    // muted is meant to be heard. Muting during a preview still ends it, because toggleMute stops
    // the announcement and so changes the generation.
    const auto live = [guard, this, token] { return guard && token == m_announceGeneration; };
    m_sequenceRunning = true;
    _setAnnouncing(true);
    try {
        // Muted from the start: spoken without the bell. Muted while the bell rang: stopped there.
        bool go = true;
        if (!m_muted) {
            co_await QueueAlertBell::play();
            go = live() && !m_muted;
            if (go)
                co_await QCoro::sleepFor(kBellGap);
        }
        if (go && live()) {
            const bool spoken = co_await tts.speakPatientQueue(u"محمد علي"_s, 5);
            if (spoken && live())
                co_await _waitForSpeechEnd(live);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "DesktopQueueScreen: voice preview failed:" << e.what();
    }
    if (guard && token == m_announceGeneration) {
        m_sequenceRunning = false;
        _setAnnouncing(false);
    }
}

// Resets the flags here rather than waiting for the coroutine. With the generation changed, the
// interrupted sequence no longer recognises itself as current and skips its own reset.
void DesktopQueueScreen::_stopAnnouncement() {
    ++m_announceGeneration; // the running announcement stops at its next step
    m_sequenceRunning = false;
    m_tts.stop(); // the bell rings on
    _setAnnouncing(false);
}

// Muting in the middle of a call does not cancel the queue action behind it: the announcement
// returns early and _actOnQueue goes on with its reload. Unmuting does not resume what was cut
// off.
void DesktopQueueScreen::toggleMute() {
    m_muted = !m_muted;
    // Muting silences a call that is sounding too (the bell ends by itself).
    if (m_muted && m_announcing)
        _stopAnnouncement();
    _render();
}

void DesktopQueueScreen::setSpeechSpeed(double speed) {
    // Keeps the speed within the slider's range, so 1.5 becomes 1.3. The dialog's figure is
    // updated from the clamped value, not from the argument.
    m_speechSpeed = std::clamp(speed, 0.7, 1.3);
    if (m_voiceDialog)
        if (auto *value = m_voiceDialog->findChild<QLabel *>(u"voiceSpeedValue"_s))
            value->setText(QString::number(m_speechSpeed, 'f', 2));
}

// --- keyboard -------------------------------------------------------------------------------------

std::optional<std::int64_t> DesktopQueueScreen::_nextWaiting() const {
    // Picks the waiting row with the lowest number, compared as numbers so that 9 comes before 10.
    // On a tie the earlier row wins.
    std::optional<std::int64_t> best;
    std::int64_t bestNumber = std::numeric_limits<std::int64_t>::max();
    for (const Json &row : m_rows) {
        const std::int64_t id = queueRowId(row);
        if (id == 0 || queueRowStatus(row) != QueueStatus::waiting)
            continue;
        const std::int64_t number =
            numberOf(queueRowNumberText(row)).value_or(std::numeric_limits<std::int64_t>::max());
        // Rows without a readable number count as the largest possible value and lose to numbered
        // ones. The test on best still lets such a row be chosen when no other is waiting: 12, 3
        // and B1 give 3, and B1 alone gives B1.
        if (!best || number < bestNumber) {
            best = id;
            bestNumber = number;
        }
    }
    return best;
}

// Applies the same lowest-number rule to a given status. With 8 and 5 in examination, F4 finishes
// 5 regardless of their order in the list.
std::optional<std::int64_t> DesktopQueueScreen::_firstWithStatus(const QString &status) const {
    std::optional<std::int64_t> best;
    std::int64_t bestNumber = std::numeric_limits<std::int64_t>::max();
    for (const Json &row : m_rows) {
        const std::int64_t id = queueRowId(row);
        if (id == 0 || queueRowStatus(row) != status)
            continue;
        const std::int64_t number =
            numberOf(queueRowNumberText(row)).value_or(std::numeric_limits<std::int64_t>::max());
        if (!best || number < bestNumber) {
            best = id;
            bestNumber = number;
        }
    }
    return best;
}

// Chooses the patient F6 repeats: the last one called while that row still has the called status,
// otherwise the lowest called number. The second case also covers a page on which nobody has been
// called yet.
std::optional<std::int64_t> DesktopQueueScreen::_calledForAgain() const {
    if (m_lastCalledId) {
        const std::optional<Pick> last = _pick(*m_lastCalledId);
        if (last && last->status == QueueStatus::called)
            return m_lastCalledId;
    }
    return _firstWithStatus(QueueStatus::called);
}

// --- voice settings -------------------------------------------------------------------------------

QDialog *DesktopQueueScreen::openVoiceSettings() {
    // One dialog at a time: a second request brings the open one to the front and returns it.
    if (m_voiceDialog) {
        m_voiceDialog->raise();
        return m_voiceDialog;
    }
    auto *dialog = new QDialog(this);
    dialog->setObjectName(u"queueVoiceDialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(u"إعدادات الصوت"_s);
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setMinimumWidth(420);
    auto *column = new QVBoxLayout(dialog);
    column->setSpacing(12);

    auto *top = new QHBoxLayout;
    top->addWidget(textLabel(u"إعدادات الصوت"_s, dialog, true, 3, theme().textStrong), 1);
    auto *close = new QToolButton(dialog);
    close->setObjectName(u"voiceClose"_s);
    close->setText(u"✕"_s);
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, dialog, &QDialog::close);
    top->addWidget(close);
    column->addLayout(top);

    auto *speedRow = new QHBoxLayout;
    speedRow->addWidget(textLabel(u"سرعة النداء"_s, dialog, true), 1);
    auto *value = textLabel(QString::number(m_speechSpeed, 'f', 2), dialog, true, 0, theme().primary);
    value->setObjectName(u"voiceSpeedValue"_s);
    speedRow->addWidget(value);
    column->addLayout(speedRow);

    auto *sliderRow = new QHBoxLayout;
    sliderRow->addWidget(textLabel(u"بطيء"_s, dialog, false, -1, theme().textMuted));
    auto *slider = new QSlider(Qt::Horizontal, dialog);
    slider->setObjectName(u"voiceSpeedSlider"_s);
    slider->setRange(7, 13); // tenths: 0.7 … 1.3 in six steps
    slider->setSingleStep(1);
    slider->setPageStep(1);
    // Rounded, not truncated, so that a speed between two steps lands on the nearest one: 0.96
    // gives 10, where cutting would give 9. The value is set before the signal is connected, so
    // opening the dialog does not itself snap the stored speed to a step.
    slider->setValue(int(std::lround(m_speechSpeed * 10)));
    connect(slider, &QSlider::valueChanged, this, [this](int tenths) { setSpeechSpeed(tenths / 10.0); });
    sliderRow->addWidget(slider, 1);
    sliderRow->addWidget(textLabel(u"سريع"_s, dialog, false, -1, theme().textMuted));
    column->addLayout(sliderRow);

    auto *info = noticeBox(
        u"voiceInfo"_s,
        u"مع إنترنت: صوت عراقي عالي الجودة عبر Azure (رنا/باسل). بدون إنترنت: يُستخدم صوت ويندوز. يمكن تغيير الصوت من إعدادات البرنامج."_s,
        theme().primary, dialog);
    column->addWidget(info);

    auto *buttons = new QHBoxLayout;
    auto *preview = new QPushButton(u"تجربة الصوت"_s, dialog);
    preview->setObjectName(u"voicePreview"_s);
    connect(preview, &QPushButton::clicked, this,
            [this] { spawn(this, _previewVoice(), "DesktopQueueScreen: voice preview"); });
    auto *stop = new QPushButton(u"إيقاف"_s, dialog);
    stop->setObjectName(u"voiceStop"_s);
    stop->setProperty("variant", u"outlined"_s);
    connect(stop, &QPushButton::clicked, this, [this] { _stopAnnouncement(); });
    buttons->addWidget(preview, 1);
    buttons->addWidget(stop, 1);
    column->addLayout(buttons);

    // The member has to be set before _renderVoiceDialog, which finds the buttons through it and
    // gives them their first state. open() returns immediately, so calls and refreshes go on while
    // the dialog is up.
    m_voiceDialog = dialog;
    _renderVoiceDialog();
    dialog->open();
    return dialog;
}

} // namespace velmora
