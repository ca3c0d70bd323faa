/*
 * Builds the doctor's start page and keeps it current, from the clock strip down to the floating
 * support dock. The constructor creates the whole widget tree once; later work changes texts,
 * values and visibility inside it. Two flows feed it: tick() rewrites the time-dependent labels
 * from a timer, while _load() fetches the dashboard data once and passes it through
 * _renderFigures() to the painted cards. Both write to labels and cards that _buildUi() must have
 * created first. The support card is separate: m_card holds which card is open, and the dock, card
 * and fade overlay are positioned by hand because no layout manages them.
 */
#include "desktop_dashboard_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/network/api_client.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/doctor_title.h"
#include "core/utils/picture_files.h"
#include "core/widgets/desktop_icons.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_indicators.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/widgets/desktop_sync_status_banner.h"
#include "platform/platform_services.h"
#include <velmora/build_config.h>

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kHeroSlideMs = 700;
// Length of one figure's count-up. It also sets the stagger between the figure cards, which is a
// tenth of it, 90 ms per index.
constexpr int kCountUpMs = 900;

// Plain text format makes markup in a name or clinic title appear literally. Wrapping is on by
// default, so one-line labels must turn it off afterwards. The growth is in points on top of the
// label's own font, which presumes a font sized in points: QFont reports -1 for one sized in
// pixels.
QLabel *textLabel(const QString &text, QWidget *parent, bool bold = false, qreal grow = 0) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold || grow != 0) {
        QFont f = label->font();
        f.setBold(bold);
        f.setPointSizeF(f.pointSizeF() + grow);
        label->setFont(f);
    }
    return label;
}

// The style rule is tied to the object name so that the border and background do not spread to
// labels inside the card. The name must therefore work as a style sheet id. QColor::name() leaves
// out alpha, so the background comes out opaque.
QFrame *card(QWidget *parent, const QString &name, const QColor &background) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(u"#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }"_s.arg(
        name, background.name(), theme().border.name()));
    return frame;
}

// The mark picks both the symbol and the colour of a badge: up gives a triangle in the success
// colour, neutral a dot in the neutral one.
enum class TrendMark { up, neutral };

// The reading side and the far side of a painted card, as physical sides: the painter mirrors a
// plain AlignRight back to the left in a right-to-left widget (titles ended up under the badges).
std::pair<Qt::Alignment, Qt::Alignment> readingSides(bool rtl) {
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter;
    // The first element is the side where reading starts, the second the opposite one: right then
    // left for Arabic.
    return rtl ? std::pair{right, left} : std::pair{left, right};
}

// A figure card, painted: title, the number (a grey block while loading), a badge and a caption.
class FigureCard : public QWidget {
  public:
    // No size hint is overridden, so with the fixed vertical policy the minimum height of 128
    // becomes the height in a layout, while the width grows with the window. The offsets in
    // paintEvent() are laid out for that height.
    FigureCard(QString title, QString caption, QColor accent, QWidget *parent)
        : QWidget(parent), m_title(std::move(title)), m_caption(std::move(caption)),
          m_accent(std::move(accent)) {
        setMinimumSize(180, 128);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setBadge(const QString &badge, TrendMark mark) {
        m_badge = badge;
        m_mark = mark;
        update();
    }
    // A value set while loading is stored but stays hidden behind the grey block until
    // setLoading(false). update() only schedules a repaint, so several setters called in a row end
    // in one paint.
    void setValue(std::int64_t value) {
        m_text = QString::number(value);
        update();
    }
    void setLoading(bool loading) {
        m_loading = loading;
        update();
    }
    const QString &text() const { return m_text; }
    const QString &badge() const { return m_badge; }

  protected:
    // Draws in three bands. At a height of 128 the inner area runs from y 13 to 115: title and
    // badge start at 13, the number takes 43 to 83 and the caption 93 to 115. Theme colours are
    // read at each paint; the accent was fixed at construction.
    void paintEvent(QPaintEvent *) override {
        const DesktopTheme &t = theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Pulled in by one pixel so the antialiased border is not cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(box, 14, 14);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const Qt::Alignment lead = readingSides(rtl).first;
        const QRectF inner = box.adjusted(16, 12, -16, -12);

        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(t.textBody);
        p.drawText(QRectF(inner.left(), inner.top(), inner.width(), 24), lead, m_title);

        // Badge with its trend mark.
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() - 1);
        p.setFont(small);
        // A figure such as "+12%" keeps its own left-to-right order inside the right-to-left badge
        // (else it reads "12%+").
        const bool figure = !m_badge.isRightToLeft();
        // These two characters are Unicode's left-to-right embedding and its closing mark. A badge
        // such as "+12%" has no right-to-left letters and gets wrapped; an Arabic word reads right
        // to left and is left as it is.
        const QString value = figure ? QChar(0x202A) + m_badge + QChar(0x202C) : m_badge;
        const QString badge = (m_mark == TrendMark::up ? u"▲ "_s : u"● "_s) + value;
        // Measured with the same small font the painter now holds, mark included. The extra 16
        // leaves 8 pixels on either side of the centred text.
        const qreal badgeWidth = QFontMetricsF(small).horizontalAdvance(badge) + 16;
        // The badge sits opposite the title: at the left edge in a right-to-left card, otherwise
        // ending at the right edge.
        QRectF badgeBox(rtl ? inner.left() : inner.right() - badgeWidth, inner.top(), badgeWidth, 22);
        const QColor tint = m_mark == TrendMark::up ? t.success : t.neutral;
        QColor fill = tint;
        // 36 of 255 is about 14 percent opacity, which makes the pill a pale wash of the colour
        // its text uses.
        fill.setAlpha(36);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(badgeBox, 11, 11);
        p.setPen(tint);
        p.drawText(badgeBox, Qt::AlignCenter, badge);

        const QRectF numberBox(inner.left(), inner.top() + 30, inner.width(), 40);
        if (m_loading) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.divider);
            // The placeholder stands on the side where the number will appear. It is 28 high with
            // 6 above it, which centres it in the 40 pixel number box.
            const qreal w = 72;
            p.drawRoundedRect(
                QRectF(rtl ? numberBox.right() - w : numberBox.left(), numberBox.top() + 6, w, 28), 8, 8);
        } else {
            QFont big = font();
            big.setBold(true);
            big.setPointSizeF(big.pointSizeF() + 12);
            p.setFont(big);
            p.setPen(m_accent);
            p.drawText(numberBox, lead, m_text);
        }
        // The number branch leaves the big font on the painter, so the small one has to be set
        // again before the caption.
        p.setFont(small);
        p.setPen(t.textMuted);
        p.drawText(QRectF(inner.left(), inner.bottom() - 22, inner.width(), 22), lead, m_caption);
    }

  private:
    QString m_title;
    QString m_caption;
    QColor m_accent;
    QString m_badge;
    TrendMark m_mark = TrendMark::neutral;
    QString m_text = u"0"_s;
    // True from construction, so a card shows the grey block until _renderFigures() clears it.
    bool m_loading = true;
};

// A platform banner, painted: title, subtitle and the number.
class PlatformBanner : public QWidget {
  public:
    // As with the figure card, the fixed policy and the minimum height settle the height at 96.
    // There is no loading state here: the banner shows "0" until its first value arrives.
    PlatformBanner(QString title, QString subtitle, QColor colour, QWidget *parent)
        : QWidget(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle)),
          m_colour(std::move(colour)) {
        setMinimumHeight(96);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setValue(std::int64_t value) {
        m_text = QString::number(value);
        update();
    }
    const QString &text() const { return m_text; }

  protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, m_colour);
        // A factor of 130 divides the colour's brightness by 1.3, so one colour yields both ends
        // of the gradient.
        g.setColorAt(1, m_colour.darker(130));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(box, 16, 16);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const auto [lead, trail] = readingSides(rtl);
        const QRectF inner = box.adjusted(20, 14, -20, -14);
        QFont f = font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() + 1);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(inner.left(), inner.top(), inner.width(), inner.height() / 2), lead, m_title);
        QFont small = font();
        p.setFont(small);
        p.setPen(QColor(255, 255, 255, 210));
        // The title takes the upper half of the inner area and the subtitle the lower half, both
        // on the reading side.
        p.drawText(QRectF(inner.left(), inner.center().y(), inner.width(), inner.height() / 2), lead,
                   m_subtitle);
        QFont big = font();
        big.setBold(true);
        big.setPointSizeF(big.pointSizeF() + 14);
        p.setFont(big);
        p.setPen(Qt::white);
        // Drawn in the full inner area rather than in one half, so the number is centred
        // vertically across both text lines on the far side.
        p.drawText(inner, trail, m_text);
    }

  private:
    QString m_title;
    QString m_subtitle;
    QColor m_colour;
    QString m_text = u"0"_s;
};

// Five painted stars, the first `filled` in gold.
class StarsRow : public QWidget {
  public:
    // Five slots of 24 pixels; paintEvent() derives the star centres from the same slot width.
    explicit StarsRow(QWidget *parent) : QWidget(parent) { setFixedSize(5 * 24, 24); }
    void setFilled(int filled) {
        m_filled = filled;
        update();
    }
    int filled() const { return m_filled; }

  protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < 5; ++i) {
            // In a right-to-left row star 0 goes to slot 4, centred at x = 12 + 4 * 24 = 108, so
            // the gold fills from the right.
            const int slot = rtl ? 4 - i : i;
            const QPointF centre(12 + slot * 24, 12);
            QPainterPath star;
            for (int k = 0; k < 10; ++k) {
                // Ten corners alternate between the outer radius 10 and the inner radius 4.2, 36
                // degrees apart. The first angle is -90 degrees, which points up because y grows
                // downwards on screen.
                const double r = (k % 2 == 0) ? 10 : 4.2;
                const double a = -M_PI / 2 + k * M_PI / 5;
                const QPointF point(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
                if (k == 0)
                    star.moveTo(point);
                else
                    star.lineTo(point);
            }
            star.closeSubpath();
            // With 3 filled, stars 0 to 2 are gold. Zero or less gives none and more than 5 gives
            // all, so no clamping is needed.
            const bool on = i < m_filled;
            p.setPen(QPen(on ? theme().amber : theme().outline, 1));
            p.setBrush(on ? theme().amber : Qt::transparent);
            p.drawPath(star);
        }
    }

  private:
    int m_filled = 0;
};

// The green "active" dot; pulses when animations run.
class PulseDot : public QWidget {
  public:
    explicit PulseDot(QWidget *parent) : QWidget(parent) { setFixedSize(12, 12); }
    // Expects 0 to 1. The value becomes an opacity from 0.45 to 1, so the dot never vanishes: the
    // pulse's low point of 0.2 still gives 0.56.
    void setLevel(qreal level) {
        m_level = level;
        update();
    }

  protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = theme().success;
        c.setAlphaF(0.45 + 0.55 * m_level);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

  private:
    // Full strength by default, which is how the dot stays when animations are off.
    qreal m_level = 1;
};

// The fixed wording of one support card. The phone number or handle shown with it comes from the
// options in _renderSupportCard().
struct SupportCardText {
    QString title;
    QString text;
    QString action;
};

SupportCardText supportCardText(DashboardSupportCard card) {
    switch (card) {
    case DashboardSupportCard::technical:
        return {u"الدعم الفني"_s, u"يمكنك التواصل مع فريق الدعم مباشرة لحل المشاكل الفنية."_s, u"اتصال"_s};
    case DashboardSupportCard::inquiry:
        return {u"الاستفسارات"_s, u"للاستفسارات العامة، تواصل عبر تيليجرام."_s, u"فتح تيليجرام"_s};
    case DashboardSupportCard::whatsApp:
        return {u"واتساب"_s, u"للتواصل السريع عبر واتساب على الرقم:"_s, u"فتح واتساب"_s};
    case DashboardSupportCard::none:
        break;
    }
    // Reached for none. There is no default label, so an enumerator added without a case also ends
    // here with empty texts.
    return {};
}

struct QuickCardText {
    DesktopQuickAction action;
    QString subtitle;
};

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The order of the entries is the order of the cards in the grid.
const QList<QuickCardText> &quickCardTexts() {
    static const QList<QuickCardText> texts{
        {DesktopQuickAction::newAppointment, u"إضافة موعد جديد للمريض"_s},
        {DesktopQuickAction::addPatient, u"تسجيل مريض جديد في النظام"_s},
        {DesktopQuickAction::prescription, u"إنشاء وصفة طبية"_s},
        {DesktopQuickAction::labReferral, u"تحويل المريض لفحوصات مختبرية"_s},
        {DesktopQuickAction::xrayReferral, u"تحويل المريض لتصوير أشعة"_s},
        {DesktopQuickAction::ultrasoundReferral, u"تحويل المريض لفحص سونار"_s},
        {DesktopQuickAction::notify, u"إرسال إشعار للمرضى"_s},
    };
    return texts;
}

} // namespace

// The order matters: _buildUi() creates the labels, then a direct tick() fills them so they are
// not blank until the timer first fires. Loading starts last because it ends in _renderFigures(),
// which needs the finished widgets.
DesktopDashboardScreen::DesktopDashboardScreen(UserModel user,
                                               std::function<void(DesktopQuickAction)> onQuickAction,
                                               DesktopDashboardOptions options, QWidget *parent)
    : QWidget(parent), m_user(std::move(user)), m_onQuickAction(std::move(onQuickAction)),
      m_options(std::move(options)) {
    // When this option is set, the build's contact settings replace whatever the caller passed in
    // the same two fields.
    if (m_options.useBuildSupportSettings) {
        m_options.supportPhoneNumber = QString::fromUtf8(build::kSupportPhoneNumber);
        m_options.supportTelegramHandle = QString::fromUtf8(build::kSupportTelegramHandle);
    }
    // Child widgets inherit this direction unless they set their own, and the painted cards read
    // it to choose their sides.
    setLayoutDirection(Qt::RightToLeft);
    _buildUi();
    tick();
    m_timer = new QTimer(this);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &DesktopDashboardScreen::tick);
    m_timer->start();
    spawn(this, _load(), "DesktopDashboardScreen: load");
}

DesktopDashboardScreen::~DesktopDashboardScreen() {
    m_timer->stop();
    // Animations here are deleted once they stop, so the list holds QPointers, and one that has
    // already finished reads as null. The endless pulse is still running and is stopped here.
    for (const QPointer<QVariantAnimation> &animation : std::as_const(m_animations)) {
        if (animation)
            animation->stop();
    }
}

QCoro::Task<void> DesktopDashboardScreen::_load() {
    // The screen can be destroyed while the request is pending. The guard must be tested after the
    // wait and before any member is touched.
    QPointer<DesktopDashboardScreen> guard(this);
    ApiClient &api = sl().get<ApiClient>();
    const QDate today = Clock::instance().now().date();
    QCoro::Task<DesktopDashboardData> loading = DesktopDashboardLoader::load(api, today);
    const DesktopDashboardData data = co_await std::move(loading);
    if (!guard)
        co_return;
    m_data = data;
    m_loading = false;
    _renderFigures();
    // Says that the data is in and rendering has begun. With animations on, non-zero figures are
    // still counting at this moment; with them off the final values are already set.
    emit loaded();
}

// Reads the clock once, so the time, date, weekday and greeting all come from the same instant
// even when the tick falls at midnight.
void DesktopDashboardScreen::tick() {
    const QDateTime now = Clock::instance().now();
    const QString clock = DesktopDashboardLoader::clockText(now.time());
    const QString date = DesktopDashboardLoader::dateText(now.date());
    m_clockText->setText(clock + u"  |  "_s + date);
    m_clockChip->setText(clock);
    m_dateChip->setText(date);
    // Unchanged texts are not set again, so the tick repaints only what moved.
    const QString status = u"نشط الآن • "_s + DesktopDashboardLoader::weekdayName(now.date());
    if (m_statusLine->text() != status)
        m_statusLine->setText(status);
    const QString greeting = DesktopDashboardLoader::greeting(now.time().hour()) + u"،"_s;
    if (m_greeting->text() != greeting)
        m_greeting->setText(greeting);
}

void DesktopDashboardScreen::_buildUi() {
    const DesktopTheme &t = theme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    // The deeper bottom margin gives the end of the column extra room above the lower edge, where
    // the support dock floats over the scroll area.
    column->setContentsMargins(24, 20, 24, 96);
    column->setSpacing(18);

    // The _build functions create their widgets with the screen as parent; adding them to this
    // column moves them under the scrolled content widget.
    column->addWidget(_buildTopStrip());
    // The banner is left out altogether when no sync status service is registered.
    if (DesktopSyncStatusService *status = sl().find<DesktopSyncStatusService>())
        column->addWidget(new DesktopSyncStatusBanner(*status, content));
    column->addWidget(_buildHero());

    auto *overviewRow = new QHBoxLayout();
    overviewRow->addWidget(textLabel(u"نظرة عامة"_s, content, true, 3));
    auto *progress = new CircularProgressIndicator(18, 2.5, content);
    m_progress = progress;
    overviewRow->addWidget(progress);
    overviewRow->addStretch(1);
    column->addLayout(overviewRow);

    auto *figures = new QHBoxLayout();
    figures->setSpacing(14);
    // This order is a contract: 0 patients, 1 today's appointments, 2 waiting, 3 unread
    // notifications. _countUp(), figureText(), figureBadge() and the badge calls below address the
    // cards by these positions.
    const QList<std::tuple<QString, QString, QColor>> figureTexts{
        {u"المرضى"_s, u"إجمالي المسجّلين"_s, t.primary},
        {u"مواعيد اليوم"_s, u"مجدولة"_s, t.purple},
        {u"الطابور"_s, u"في الانتظار"_s, t.orange},
        {u"الإشعارات"_s, u"غير مقروءة"_s, t.sky},
    };
    for (const auto &[title, caption, colour] : figureTexts) {
        auto *figure = new FigureCard(title, caption, colour, content);
        // The list stores plain QWidget pointers, and the static_casts elsewhere rely on it
        // holding nothing but FigureCard objects. The platform list below has the same rule for
        // PlatformBanner.
        m_figureCards << figure;
        figures->addWidget(figure, 1);
    }
    static_cast<FigureCard *>(m_figureCards[0])->setBadge(u"+12%"_s, TrendMark::up);
    static_cast<FigureCard *>(m_figureCards[1])->setBadge(u"+3"_s, TrendMark::up);
    static_cast<FigureCard *>(m_figureCards[2])->setBadge(u"منتظم"_s, TrendMark::neutral);
    static_cast<FigureCard *>(m_figureCards[3])->setBadge(u"لا يوجد"_s, TrendMark::neutral);
    column->addLayout(figures);

    column->addWidget(_buildRatingRow());

    auto *platform = new QHBoxLayout();
    platform->setSpacing(14);
    auto *systemPatients =
        new PlatformBanner(u"إجمالي المرضى بالنظام"_s, u"ليس فقط مرضى الطبيب الحالي"_s, t.primary, content);
    auto *doctors =
        new PlatformBanner(u"الأطباء المشتركين"_s, u"عدد الأطباء المسجلين في المنصة"_s, t.purple, content);
    // Positions 0 and 1 here are indexes 4 and 5 for _countUp().
    m_platformCards << systemPatients << doctors;
    platform->addWidget(systemPatients, 1);
    platform->addWidget(doctors, 1);
    column->addLayout(platform);

    column->addWidget(textLabel(u"إجراءات سريعة"_s, content, true, 3));
    column->addWidget(_buildQuickActions());
    column->addWidget(_buildTip());
    column->addStretch(1);

    // Handed over only after the layout is in place, as QScrollArea requires; the scroll area then
    // owns the content.
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // The dock is a child of the screen and not of the content, so it stays put while the page
    // scrolls. Building it last also places it above the scroll area.
    _buildDock();
}

QWidget *DesktopDashboardScreen::_buildTopStrip() {
    const DesktopTheme &t = theme();
    m_topStrip = new QWidget(this);
    m_topStrip->setObjectName(u"dashboardTopStrip"_s);
    // Left to right whatever the window's direction.
    m_topStrip->setLayoutDirection(Qt::LeftToRight);
    auto *row = new QHBoxLayout(m_topStrip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    QFrame *clockCard = card(m_topStrip, u"dashboardClock"_s, t.surface);
    auto *clockColumn = new QVBoxLayout(clockCard);
    clockColumn->addWidget(textLabel(u"الساعة والتاريخ"_s, clockCard));
    m_clockText = textLabel(QString(), clockCard, true, 3);
    // One line only, so the clock card does not change height as the text changes from tick to
    // tick.
    m_clockText->setWordWrap(false);
    clockColumn->addWidget(m_clockText);
    row->addWidget(clockCard, 2);

    QFrame *brand = new QFrame(m_topStrip);
    brand->setObjectName(u"dashboardBrand"_s);
    // The second selector colours the labels inside the brand card white without setting a style
    // on each one.
    brand->setStyleSheet(u"#dashboardBrand { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, "
                         u"stop:1 %2); border-radius: 14px; } #dashboardBrand QLabel { color: white; }"_s.arg(
                             t.primary.name(), t.primaryDark.name()));
    auto *brandColumn = new QVBoxLayout(brand);
    brandColumn->addWidget(textLabel(u"ZAN DOCTOR"_s, brand, true, 6));
    brandColumn->addWidget(textLabel(u"لإدارة العيادة الذكية"_s, brand));
    row->addWidget(brand, 3);

    auto *logo = new QLabel(m_topStrip);
    logo->setObjectName(u"dashboardLogo"_s);
    logo->setFixedSize(72, 72);
    logo->setAlignment(Qt::AlignCenter);
    const QPixmap image = readShippedPng(u":/assets/images/logo.png"_s);
    if (!image.isNull()) {
        // Round: the image clipped to a circle.
        QPixmap round(144, 144);
        // A new QPixmap has undefined contents, so the corners outside the circle must be cleared
        // explicitly.
        round.fill(Qt::transparent);
        QPainter p(&round);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, 144, 144));
        p.setClipPath(circle);
        p.drawPixmap(QRect(0, 0, 144, 144), image);
        // The painter has to release the pixmap before it is changed further and given to the
        // label.
        p.end();
        // 144 pixels at a ratio of 2 are shown as 72 logical ones, the label's fixed size, and
        // stay sharp on high-density screens.
        round.setDevicePixelRatio(2);
        logo->setPixmap(round);
    } else {
        // Used when the shipped picture could not be read, so the strip always has a mark in the
        // logo's place.
        logo->setPixmap(desktopIconPixmap(DesktopIcon::emblem, t.primary, 48));
    }
    row->addWidget(logo);
    return m_topStrip;
}

QWidget *DesktopDashboardScreen::_buildHero() {
    const DesktopTheme &t = theme();
    // The wrapper's top margin carries the slide-in.
    auto *wrapper = new QWidget(this);
    auto *wrapperColumn = new QVBoxLayout(wrapper);
    wrapperColumn->setContentsMargins(0, 0, 0, 0);
    auto *hero = new QFrame(wrapper);
    hero->setObjectName(u"dashboardHero"_s);
    hero->setStyleSheet(u"#dashboardHero { background: qlineargradient(x1:1, y1:0, x2:0, y2:1, stop:0 %1, "
                        u"stop:1 %2); border-radius: 18px; } #dashboardHero QLabel { color: white; }"_s.arg(
                            t.primaryDark.name(), t.primary.name()));
    auto *column = new QVBoxLayout(hero);
    column->setContentsMargins(24, 18, 24, 18);
    auto *statusRow = new QHBoxLayout();
    auto *dot = new PulseDot(hero);
    statusRow->addWidget(dot);
    // Created empty, like the greeting and the two chips; tick() fills them.
    m_statusLine = textLabel(QString(), hero);
    statusRow->addWidget(m_statusLine, 1);
    column->addLayout(statusRow);
    m_greeting = textLabel(QString(), hero, true, 4);
    column->addWidget(m_greeting);
    column->addWidget(textLabel(withDoctorTitle(m_user.name), hero, true, 8));
    // A user without a doctor record, or one whose clinic name is empty, gets the general heading
    // on the next line instead.
    const QString clinic = m_user.doctor ? m_user.doctor->clinicName : QString();
    column->addWidget(textLabel(clinic.isEmpty() ? u"لوحة تحكم العيادة"_s : clinic, hero));
    auto *chips = new QHBoxLayout();
    const QString chipStyle =
        u"background: rgba(255,255,255,0.18); border-radius: 10px; padding: 4px 10px;"_s;
    m_dateChip = textLabel(QString(), hero);
    m_dateChip->setStyleSheet(chipStyle);
    m_clockChip = textLabel(QString(), hero);
    m_clockChip->setStyleSheet(chipStyle);
    m_dateChip->setWordWrap(false);
    m_clockChip->setWordWrap(false);
    chips->addWidget(m_dateChip);
    chips->addWidget(m_clockChip);
    chips->addStretch(1);
    column->addLayout(chips);
    wrapperColumn->addWidget(hero);

    if (m_options.animations) {
        auto *slide = new QVariantAnimation(this);
        slide->setDuration(kHeroSlideMs);
        slide->setStartValue(40);
        slide->setEndValue(0);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        // The wrapper is the connection's context, so the lambda is disconnected when the wrapper,
        // which owns the captured layout, is destroyed. The margin shrinks from 40 to 0, which
        // moves the hero up into place.
        connect(slide, &QVariantAnimation::valueChanged, wrapper, [wrapperColumn](const QVariant &v) {
            wrapperColumn->setContentsMargins(0, v.toInt(), 0, 0);
        });
        slide->start(QAbstractAnimation::DeleteWhenStopped);
        m_animations << slide;

        auto *pulse = new QVariantAnimation(this);
        pulse->setDuration(1400);
        // The last key equals the first, so the endless loop has no visible jump: full, faint at
        // 700 ms, full again.
        pulse->setKeyValueAt(0, 1.0);
        pulse->setKeyValueAt(0.5, 0.2);
        pulse->setKeyValueAt(1, 1.0);
        pulse->setLoopCount(-1);
        connect(pulse, &QVariantAnimation::valueChanged, dot,
                [dot](const QVariant &v) { dot->setLevel(v.toReal()); });
        pulse->start(QAbstractAnimation::DeleteWhenStopped);
        m_animations << pulse;
    }
    return wrapper;
}

QWidget *DesktopDashboardScreen::_buildRatingRow() {
    QFrame *row = card(this, u"dashboardRating"_s, theme().surface);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(18, 12, 18, 12);
    m_ratingText = textLabel(QString(), row, true, 1);
    m_ratingText->setWordWrap(false);
    layout->addWidget(m_ratingText);
    auto *stars = new StarsRow(row);
    m_stars = stars;
    layout->addWidget(stars);
    m_ratingVerdict = textLabel(QString(), row);
    m_ratingVerdict->setWordWrap(false);
    layout->addWidget(m_ratingVerdict);
    layout->addStretch(1);
    // A zero rating stands in until _renderFigures() writes the loaded one; the stars likewise
    // start with none filled.
    m_ratingText->setText(u"تقييم الطبيب: "_s + DesktopDashboardLoader::ratingText(0));
    m_ratingVerdict->setText(DesktopDashboardLoader::ratingVerdict(0));
    return row;
}

QWidget *DesktopDashboardScreen::_buildQuickActions() {
    const DesktopTheme &t = theme();
    auto *host = new QWidget(this);
    auto *grid = new QGridLayout(host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    constexpr int kColumns = 4;
    int i = 0;
    for (const QuickCardText &entry : quickCardTexts()) {
        auto *button = new QPushButton(host);
        button->setObjectName(u"dashboardQuickCard"_s);
        button->setText(desktopQuickActionLabel(entry.action) + u'\n' + entry.subtitle);
        button->setIcon(desktopIcon(DesktopIcon::quickAction, t.primary, 22));
        button->setMinimumHeight(72);
        button->setCursor(Qt::PointingHandCursor);
        // The placeholders are matched by number and not by position in the text, so %4, the text
        // colour, takes the last argument although it appears second.
        button->setStyleSheet(
            u"QPushButton { background: %1; color: %4; font-weight: normal; border: 1px solid %2; "
            u"border-radius: 12px; padding: 10px; text-align: right; } "
            u"QPushButton:hover { background: %3; }"_s.arg(t.surface.name(), t.border.name(), t.hover.name(),
                                                           t.textBody.name()));
        const DesktopQuickAction action = entry.action;
        connect(button, &QPushButton::clicked, this, [this, action] {
            // The callback is optional, and calling an empty std::function would throw.
            if (m_onQuickAction)
                m_onQuickAction(action);
        });
        // Cards fill rows of four: the seventh, with i = 6, lands in row 1, column 2.
        grid->addWidget(button, i / kColumns, i % kColumns);
        m_quickCards << button;
        ++i;
    }
    return host;
}

QWidget *DesktopDashboardScreen::_buildTip() {
    const DesktopTheme &t = theme();
    QFrame *tip = card(this, u"dashboardTip"_s, t.accentTint);
    auto *column = new QVBoxLayout(tip);
    column->setContentsMargins(18, 14, 18, 14);
    // The tip is chosen once while the page is built; tick() does not touch it.
    const DesktopDashboardTip chosen = DesktopDashboardLoader::tipOfDay(Clock::instance().now().date());
    m_tipTitle = textLabel(chosen.title, tip, true, 1);
    m_tipText = textLabel(chosen.text, tip);
    column->addWidget(m_tipTitle);
    column->addWidget(m_tipText);
    return tip;
}

void DesktopDashboardScreen::_buildDock() {
    const DesktopTheme &t = theme();
    m_dock = new QWidget(this);
    m_dock->setObjectName(u"dashboardSupportDock"_s);
    auto *dockColumn = new QVBoxLayout(m_dock);
    dockColumn->setContentsMargins(0, 0, 0, 0);
    dockColumn->setSpacing(8);
    // dockButton() finds the buttons by this order, and the colour list below runs parallel to it,
    // so the three must change together.
    const QList<std::pair<DashboardSupportCard, QString>> buttons{
        {DashboardSupportCard::technical, u"الدعم الفني"_s},
        {DashboardSupportCard::inquiry, u"الاستفسارات"_s},
        {DashboardSupportCard::whatsApp, u"واتساب"_s},
    };
    const QList<QColor> colours{t.primary, t.sky, t.green};
    for (int i = 0; i < buttons.size(); ++i) {
        auto *button = new QToolButton(m_dock);
        button->setToolTip(buttons[i].second);
        // Together with the 24 pixel corner radius in the style, a 48 pixel square becomes a
        // circle.
        button->setFixedSize(48, 48);
        button->setIcon(desktopIcon(i == 0 ? DesktopIcon::info : DesktopIcon::quickAction, Qt::white, 22));
        button->setStyleSheet(
            u"QToolButton { background: %1; border-radius: 24px; border: none; }"_s.arg(colours[i].name()));
        const DashboardSupportCard which = buttons[i].first;
        connect(button, &QToolButton::clicked, this, [this, which] { toggleSupportCard(which); });
        dockColumn->addWidget(button);
        m_dockButtons << button;
    }
    // No layout sizes the dock, so it must size itself before _placeDock() uses its height: three
    // buttons and two gaps make 3 * 48 + 2 * 8 = 160.
    m_dock->adjustSize();

    QFrame *supportCard = card(this, u"dashboardSupportCard"_s, t.surface);
    m_supportCard = supportCard;
    // With the width fixed, the wrapped texts decide the height when adjustSize() runs.
    supportCard->setFixedWidth(300);
    auto *column = new QVBoxLayout(supportCard);
    column->setContentsMargins(16, 14, 16, 14);
    m_cardTitle = textLabel(QString(), supportCard, true, 2);
    m_cardText = textLabel(QString(), supportCard);
    m_cardValue = textLabel(QString(), supportCard, true, 1);
    m_cardValue->setObjectName(u"dashboardSupportValue"_s);
    m_cardValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_cardAction = new QPushButton(supportCard);
    connect(m_cardAction, &QPushButton::clicked, this, &DesktopDashboardScreen::runSupportAction);
    column->addWidget(m_cardTitle);
    column->addWidget(m_cardText);
    column->addWidget(m_cardValue);
    column->addWidget(m_cardAction);
    supportCard->hide();
    _placeDock();
}

// Returns null for none. value() also gives null instead of reading out of range when the button
// has not been created yet.
QToolButton *DesktopDashboardScreen::dockButton(DashboardSupportCard card) const {
    switch (card) {
    case DashboardSupportCard::technical:
        return m_dockButtons.value(0);
    case DashboardSupportCard::inquiry:
        return m_dockButtons.value(1);
    case DashboardSupportCard::whatsApp:
        return m_dockButtons.value(2);
    case DashboardSupportCard::none:
        break;
    }
    return nullptr;
}

// Pressing the button of the open card closes it, and pressing another one switches. For example,
// whatsApp while technical is open makes m_card whatsApp; whatsApp again makes it none.
void DesktopDashboardScreen::toggleSupportCard(DashboardSupportCard card) {
    const DashboardSupportCard previous = m_card;
    m_card = previous == card ? DashboardSupportCard::none : card;
    // A fade still running from an earlier switch is dropped first. Deleting the overlay also
    // deletes its effect and animation, which are its children.
    if (m_fadeOverlay)
        delete m_fadeOverlay;
    // Fades only between two open cards. Opening the first card and closing the last one take
    // effect at once.
    if (m_options.animations && previous != DashboardSupportCard::none &&
        m_card != DashboardSupportCard::none) {
        // Cross-fade: the old card's picture fades out over the new one.
        auto *overlay = new QLabel(this);
        // Must be taken before _renderSupportCard() runs at the end, because that call overwrites
        // the texts and may resize the card.
        overlay->setPixmap(m_supportCard->grab());
        overlay->setGeometry(m_supportCard->geometry());
        auto *effect = new QGraphicsOpacityEffect(overlay);
        overlay->setGraphicsEffect(effect);
        overlay->show();
        overlay->raise();
        auto *fade = new QPropertyAnimation(effect, "opacity", overlay);
        fade->setDuration(kCrossFadeMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, overlay, &QObject::deleteLater);
        fade->start();
        m_fadeOverlay = overlay;
    }
    _renderSupportCard();
}

void DesktopDashboardScreen::_renderSupportCard() {
    if (m_card == DashboardSupportCard::none) {
        m_supportCard->hide();
        return;
    }
    const SupportCardText texts = supportCardText(m_card);
    // The inquiry card shows the Telegram handle and the other two the phone number. A value that
    // is blank after trimming appears as a dash.
    const QString value = (m_card == DashboardSupportCard::inquiry ? m_options.supportTelegramHandle
                                                                   : m_options.supportPhoneNumber)
                              .trimmed();
    m_cardTitle->setText(texts.title);
    m_cardText->setText(texts.text);
    m_cardValue->setText(value.isEmpty() ? u"—"_s : value);
    m_cardAction->setText(texts.action);
    // Size first, then place: _placeDock() derives the card's top from its height, which changes
    // with the text.
    m_supportCard->adjustSize();
    _placeDock();
    m_supportCard->show();
    // The card must rise above the page, and the overlay then above the card, or the fade would be
    // hidden behind the new content.
    m_supportCard->raise();
    if (m_fadeOverlay)
        m_fadeOverlay->raise();
}

void DesktopDashboardScreen::runSupportAction() {
    const std::optional<QUrl> link = DesktopDashboardLoader::supportLink(m_card, m_options.supportPhoneNumber,
                                                                         m_options.supportTelegramHandle);
    // An opener given in the options takes precedence over the platform's. Either may be null; the
    // condition below tests for that before calling and shows the error message instead.
    LinkOpenerPlatform *opener = m_options.links ? m_options.links : platform().links;
    // An empty support setting opens nothing: there is no address to hand to the system.
    if (!link || !opener || !opener->openUrl(*link))
        MessageBar::showError(u"تعذر فتح الرابط"_s, kLinkFailureMs);
}

// The dock and the card lie outside every layout, so each resize has to move them back to the
// corner.
void DesktopDashboardScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _placeDock();
}

void DesktopDashboardScreen::_placeDock() {
    // A resize that comes before _buildDock() has created the dock has nothing to place.
    if (!m_dock)
        return;
    constexpr int kMargin = 20;
    // move() takes physical coordinates that a right-to-left window does not mirror, so this is
    // the lower left corner. In a window 800 high the 160 high dock starts at y = 800 - 160 - 20 =
    // 620.
    m_dock->move(kMargin, height() - m_dock->height() - kMargin);
    m_dock->raise();
    if (m_supportCard) {
        // To the right of the 48 wide dock with a gap of 12, so x = 20 + 48 + 12 = 80; both share
        // the same bottom edge.
        m_supportCard->move(kMargin + m_dock->width() + 12, height() - m_supportCard->height() - kMargin);
        if (m_fadeOverlay)
            m_fadeOverlay->move(m_supportCard->pos());
    }
}

int DesktopDashboardScreen::filledStars() const {
    return static_cast<StarsRow *>(m_stars)->filled();
}

// Gives the text the card holds now: "0" while the grey block is showing and an intermediate
// number during a count-up. An index outside the list gives an empty string.
QString DesktopDashboardScreen::figureText(int index) const {
    auto *figure = static_cast<FigureCard *>(m_figureCards.value(index));
    return figure ? figure->text() : QString();
}

QString DesktopDashboardScreen::figureBadge(int index) const {
    auto *figure = static_cast<FigureCard *>(m_figureCards.value(index));
    return figure ? figure->badge() : QString();
}

// Counts from 0 within the platform banners, unlike _countUp(), where the same banners are 4 and
// 5.
QString DesktopDashboardScreen::platformFigureText(int index) const {
    auto *banner = static_cast<PlatformBanner *>(m_platformCards.value(index));
    return banner ? banner->text() : QString();
}

// Brings one number to its value, at once or by counting up. Indexes 0 to 3 are figure cards and 4
// to 5 platform banners; the lists are not range-checked here, so both must be filled already.
void DesktopDashboardScreen::_countUp(int index, std::int64_t value) {
    const auto apply = [this, index](std::int64_t shown) {
        if (index < 4)
            static_cast<FigureCard *>(m_figureCards[index])->setValue(shown);
        else
            static_cast<PlatformBanner *>(m_platformCards[index - 4])->setValue(shown);
    };
    // Zero is set directly, since there is nothing to count.
    if (!m_options.animations || value == 0) {
        apply(value);
        return;
    }
    // The group puts a pause in front of the count: index 3 waits 3 * 900 / 10 = 270 ms. Index 0
    // and the platform banners start without one.
    auto *group = new QSequentialAnimationGroup(this);
    // The figure cards come in one after another, a tenth of the count apart.
    if (index < 4 && index > 0)
        group->addPause(index * kCountUpMs / 10);
    auto *count = new QVariantAnimation(group);
    count->setDuration(kCountUpMs);
    // Doubles are used because QVariantAnimation can interpolate them without a custom
    // interpolator. The lambda below cuts every step down to a whole number.
    count->setStartValue(0.0);
    count->setEndValue(double(value));
    count->setEasingCurve(QEasingCurve::OutCubic);
    connect(count, &QVariantAnimation::valueChanged, this,
            [apply](const QVariant &v) { apply(std::int64_t(v.toDouble())); });
    // Sets the exact integer at the end, so the final figure does not depend on the conversion
    // through double.
    connect(count, &QVariantAnimation::finished, this, [apply, value] { apply(value); });
    group->addAnimation(count);
    group->start(QAbstractAnimation::DeleteWhenStopped);
    // The group deletes itself when it stops and takes the count with it; the stored QPointer then
    // turns null.
    m_animations << count;
}

// Takes the page out of its loading state. The blocks are cleared before counting starts, so a
// card still in its pause shows "0" rather than grey.
void DesktopDashboardScreen::_renderFigures() {
    m_progress->hide();
    for (QWidget *figure : std::as_const(m_figureCards))
        static_cast<FigureCard *>(figure)->setLoading(false);
    _countUp(0, m_data.patients);
    _countUp(1, m_data.todayAppointments);
    _countUp(2, m_data.waiting);
    _countUp(3, m_data.unreadNotifications);
    _countUp(4, m_data.systemPatients);
    _countUp(5, m_data.subscribedDoctors);
    auto *unread = static_cast<FigureCard *>(m_figureCards[3]);
    // One unread notification is enough for the "new" badge; otherwise the badge returns to its
    // starting text.
    if (m_data.unreadNotifications >= 1)
        unread->setBadge(u"جديد"_s, TrendMark::up);
    else
        unread->setBadge(u"لا يوجد"_s, TrendMark::neutral);
    // The text, the stars and the verdict are all derived from the same rating, so they must be
    // updated together.
    m_ratingText->setText(u"تقييم الطبيب: "_s + DesktopDashboardLoader::ratingText(m_data.rating));
    static_cast<StarsRow *>(m_stars)->setFilled(DesktopDashboardLoader::filledStars(m_data.rating));
    m_ratingVerdict->setText(DesktopDashboardLoader::ratingVerdict(m_data.rating));
}

} // namespace velmora
