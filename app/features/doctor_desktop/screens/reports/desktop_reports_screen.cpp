/*
 * Reads the report's sources, computes figures for the chosen month and draws them into widgets
 * built beforehand. A refresh runs through _loadReports, which stores either sources and report or
 * an error, then calls _render. Picking another month runs through _recompute, which works from
 * the stored sources without reading again. Which stacked page is on show follows from m_report,
 * m_loading and m_error, tested in that order. The widgets must exist before the first load,
 * because loading updates them at once.
 */
#include "desktop_reports_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/network/api_client.h"
#include "core/network/server_error_messages.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/desktop_icons.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_indicators.h"
#include "di/service_locator.h"
#include "features/appointments/appointment_repository.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"
#include "platform/platform_services.h"

#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Counts the current month too: the picker offers it and the eleven before it.
constexpr int kMonthsOffered = 12;
constexpr int kRingSide = 170;

// `grow` is added to the label's own point size, so text scales with the application font. With
// neither bold nor grow the font is left untouched.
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

// The name serves as object name and as style sheet id, which keeps the border and background off
// the labels inside the card. Several cards may share one name, as the four figures do.
QFrame *card(QWidget *parent, const QString &name) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(u"#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }"_s.arg(
        name, theme().surface.name(), theme().border.name()));
    return frame;
}

// Gives a faint background and full-strength text of the same colour. Alpha 36 of 255 is written
// as 0.14, while colour.name() leaves alpha out and yields the solid colour.
QString tagStyle(const QColor &colour) {
    QColor tint = colour;
    tint.setAlpha(36);
    return u"background: rgba(%1,%2,%3,%4); color: %5; border-radius: 9px; padding: 2px 8px;"_s.arg(
        QString::number(tint.red()), QString::number(tint.green()), QString::number(tint.blue()),
        QString::number(tint.alphaF(), 'f', 2), colour.name());
}

// Matching ignores case and accepts both spellings of cancelled and two words for a finished
// visit. A key not listed here still gets a colour, the neutral one.
QColor statusColour(const QString &key) {
    const DesktopTheme &t = theme();
    const QString lower = key.toLower();
    if (lower == u"pending"_s)
        return t.amber;
    if (lower == u"approved"_s)
        return t.sky;
    if (lower == u"completed"_s || lower == u"done"_s)
        return t.green;
    if (lower == u"cancelled"_s || lower == u"canceled"_s)
        return t.red;
    if (lower == u"rejected"_s)
        return t.purple;
    return t.neutral;
}

// The lower bounds are inclusive: 80 is green, 79.9 and 50 are amber, 49.9 is red.
QColor verdictColour(double rate) {
    if (rate >= 80)
        return theme().green;
    if (rate >= 50)
        return theme().amber;
    return theme().red;
}

// A bar filled to a share, painted.
class ShareBar : public QWidget {
  public:
    // The share is a fraction, not a percentage. Clamping it to 0..1 keeps the fill from running
    // outside the track.
    ShareBar(double share, QColor colour, QWidget *parent)
        : QWidget(parent), m_share(std::clamp(share, 0.0, 1.0)), m_colour(std::move(colour)) {
        setFixedHeight(8);
        setMinimumWidth(80);
    }

  protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme().divider);
        // QRectF is used because its right() is left plus width, whereas QRect's right() is one
        // pixel less and would shift the right-to-left fill.
        const QRectF track = QRectF(rect());
        p.drawRoundedRect(track, 4, 4);
        // The fill starts at the reading side. On a track 200 wide, a share of 0.25 gives a width
        // of 50, drawn from x 150 in a right-to-left layout and from x 0 otherwise.
        const qreal w = track.width() * m_share;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        p.setBrush(m_colour);
        p.drawRoundedRect(QRectF(rtl ? track.right() - w : track.left(), track.top(), w, track.height()), 4,
                          4);
    }

  private:
    double m_share;
    QColor m_colour;
};

// Ranks count from 1; the first three become medals and 4 onwards stays a plain number.
QString rankText(int rank) {
    switch (rank) {
    case 1:
        return u"🏆 🥇"_s;
    case 2:
        return u"🥈"_s;
    case 3:
        return u"🥉"_s;
    default:
        break;
    }
    return QString::number(rank);
}

} // namespace

DesktopReportsScreen::DesktopReportsScreen(QWidget *parent)
    : QWidget(parent), m_doctors(sl().get<DoctorRepository>()),
      m_appointments(sl().get<AppointmentRepository>()), m_patients(sl().get<DoctorPatientsRepository>()) {
    setLayoutDirection(Qt::RightToLeft);
    // Must come before _refresh: a QCoro task runs straight away up to its first suspension, and
    // by then _loadReports has already used the buttons and pages.
    _buildUi();
    _refresh();
}

DesktopReportsScreen::~DesktopReportsScreen() = default;

int DesktopReportsScreen::shownPage() const {
    return m_pages->currentIndex();
}

void DesktopReportsScreen::_refresh() {
    spawn(this, _loadReports(), "DesktopReportsScreen: load");
}

QCoro::Task<void> DesktopReportsScreen::_loadReports() {
    // Turns null if the screen is destroyed during the wait. It is tested before m_generation
    // below, so that no member of a destroyed screen is read.
    QPointer<DesktopReportsScreen> guard(this);
    // Each load remembers its own number. If load 1 is still waiting when load 2 starts,
    // m_generation is 2, so load 1 finds 1 != 2 and leaves without touching m_loading, which now
    // belongs to load 2.
    const int generation = ++m_generation;
    m_loading = true;
    // A shown report stays as it is: only the buttons change until the new one arrives.
    _renderState();
    QCoro::Task<ReportsSources> reads = DesktopReportsLoader::load(m_doctors, m_appointments, m_patients);
    Attempt<ReportsSources> answer = co_await attempt(std::move(reads));
    // Gone, or replaced by a newer computation whose answer is the one to show.
    if (!guard || generation != m_generation)
        co_return;
    m_loading = false;
    if (!answer.ok()) {
        const TaskFailure &failure = *answer.failure;
        m_error =
            failure.serverCall ? serverErrorUserMessage(*failure.serverCall) : clipServerText(failure.text);
        // _renderState prefers a report over an error, so the old report has to go for the error
        // page to appear. Dropping the sources as well makes _recompute do nothing until a load
        // succeeds.
        m_sources.reset();
        m_report.reset();
    } else {
        m_error.reset();
        m_sources = std::move(*answer.value);
        // The month is read now, not when the load began, so a choice made during the wait, which
        // _recompute ignored, takes effect here.
        m_report = DesktopReportsLoader::compute(*m_sources, Clock::instance().now(), _chosenMonth());
    }
    _render();
}

// Answers a change of month. Without sources there is nothing to compute from, and during a load
// the arriving answer is computed for the newly chosen month anyway.
void DesktopReportsScreen::_recompute() {
    if (!m_sources || m_loading)
        return;
    m_report = DesktopReportsLoader::compute(*m_sources, Clock::instance().now(), _chosenMonth());
    _render();
}

// The item data is the first day of the month, as stored by _buildUi; the visible text is not
// parsed.
QDate DesktopReportsScreen::_chosenMonth() const {
    return m_month->currentData().toDate();
}

void DesktopReportsScreen::_copySummary() {
    if (!m_report)
        return;
    QGuiApplication::clipboard()->setText(DesktopReportsLoader::summaryText(*m_report));
    MessageBar::showSuccess(u"تم نسخ ملخص التقرير إلى الحافظة"_s);
}

void DesktopReportsScreen::_buildUi() {
    const DesktopTheme &t = theme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);

    auto *header = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->addWidget(textLabel(u"التقارير والإحصائيات"_s, this, true, 5));
    titles->addWidget(textLabel(u"نظرة شاملة على أداء العيادة والمواعيد والمرضى"_s, this));
    header->addLayout(titles, 1);
    m_month = new QComboBox(this);
    m_month->setObjectName(u"reportsMonth"_s);
    const QDate today = Clock::instance().now().date();
    // Counting back from day 1 keeps every entry on a first of the month. On 15 March 2025 the
    // list runs from 1 March 2025 back to 1 April 2024; counting from a 31st would give shortened
    // dates such as 28 February.
    const QDate first(today.year(), today.month(), 1);
    for (int i = 0; i < kMonthsOffered; ++i) {
        const QDate month = first.addMonths(-i);
        m_month->addItem(DesktopReportsLoader::monthName(month), month);
    }
    // Connected after the items are in, because adding the first item already changes the current
    // index.
    connect(m_month, &QComboBox::currentIndexChanged, this, [this] { _recompute(); });
    header->addWidget(m_month);
    m_refresh = new QPushButton(desktopIcon(DesktopIcon::sync, t.primary, 18), u"تحديث"_s, this);
    m_refresh->setProperty("variant", u"tonal"_s); // the blue icon on the light tone, not on blue
    connect(m_refresh, &QPushButton::clicked, this, [this] { _refresh(); });
    header->addWidget(m_refresh);
    m_copy = new QPushButton(u"نسخ الملخص"_s, this);
    connect(m_copy, &QPushButton::clicked, this, [this] { _copySummary(); });
    header->addWidget(m_copy);
    column->addLayout(header);

    // Pages must be added in the order of the Page enum (loading, error, report), since
    // _renderState uses its values as stack indexes.
    m_pages = new QStackedWidget(this);
    auto *loading = new QWidget(m_pages);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new CircularProgressIndicator(40, 4, loading), 0, Qt::AlignHCenter);
    loadingColumn->addWidget(textLabel(u"جاري تحميل التقارير..."_s, loading), 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_pages->addWidget(loading);

    auto *error = new QWidget(m_pages);
    auto *errorColumn = new QVBoxLayout(error);
    errorColumn->addStretch(1);
    errorColumn->addWidget(textLabel(u"تعذر تحميل التقارير"_s, error, true, 3), 0, Qt::AlignHCenter);
    m_errorText = textLabel(QString(), error);
    m_errorText->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(m_errorText, 0, Qt::AlignHCenter);
    m_retry = new QPushButton(u"إعادة المحاولة"_s, error);
    connect(m_retry, &QPushButton::clicked, this, [this] { _refresh(); });
    errorColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    m_pages->addWidget(error);

    auto *scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the page, which is why _buildReportPage creates it
    // without a parent.
    scroll->setWidget(_buildReportPage());
    m_pages->addWidget(scroll);
    column->addWidget(m_pages, 1);
}

// Lays out the cards once with empty or placeholder values. _renderReport fills them later through
// the stored pointers, so it must not run before this.
QWidget *DesktopReportsScreen::_buildReportPage() {
    const DesktopTheme &t = theme();
    auto *page = new QWidget();
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *today = new QHBoxLayout();
    // The order is shared with the list of figures in _renderReport, which matches them by index
    // through m_todayValues. A card added, removed or moved here needs the same change there.
    const QList<std::tuple<QString, QString, QColor>> todayTexts{
        {u"مواعيد اليوم"_s, u"مجدولة"_s, t.primary},
        {u"قيد الموافقة"_s, u"بانتظار المراجعة"_s, t.amber},
        {u"قادم ومؤكد"_s, u"مواعيد مؤكدة"_s, t.sky},
        {u"منجز اليوم"_s, u"زيارات مكتملة"_s, t.green},
    };
    for (const auto &[label, tag, colour] : todayTexts) {
        QFrame *figure = card(page, u"reportsFigure"_s);
        auto *figureColumn = new QVBoxLayout(figure);
        auto *value = textLabel(u"0"_s, figure, true, 10);
        value->setStyleSheet(u"color: %1;"_s.arg(colour.name()));
        figureColumn->addWidget(value);
        figureColumn->addWidget(textLabel(label, figure, true));
        auto *tagLabel = textLabel(tag, figure);
        tagLabel->setStyleSheet(tagStyle(colour));
        tagLabel->setWordWrap(false);
        figureColumn->addWidget(tagLabel, 0, Qt::AlignLeading);
        m_todayValues << value;
        today->addWidget(figure, 1);
    }
    column->addLayout(today);

    QFrame *strip = card(page, u"reportsStrip"_s);
    auto *stripRow = new QHBoxLayout(strip);
    // Also matched by index: _renderReport fills the four values in this order and rewrites title
    // 1 to name the chosen month.
    const QList<QString> stripTitles{u"هذا الأسبوع"_s, u"هذا الشهر"_s, u"مكتمل شهرياً"_s, u"إجمالي المرضى"_s};
    for (const QString &title : stripTitles) {
        auto *cell = new QVBoxLayout();
        auto *titleLabel = textLabel(title, strip);
        auto *value = textLabel(QString(), strip, true, 3);
        cell->addWidget(titleLabel);
        cell->addWidget(value);
        m_stripTitles << titleLabel;
        m_stripValues << value;
        stripRow->addLayout(cell, 1);
    }
    column->addWidget(strip);

    auto *sideBySide = new QHBoxLayout();
    QFrame *ring = card(page, u"reportsRing"_s);
    auto *ringColumn = new QVBoxLayout(ring);
    m_rateTitle = textLabel(u"نسبة الإنجاز الشهرية"_s, ring, true, 1);
    ringColumn->addWidget(m_rateTitle);
    // Qt Charts loads with the first ring, not at start.
    if (ChartsPlatform *charts = platform().charts)
        m_ring = charts->createCompletionRing(ring, kRingSide);
    // m_ring may stay null here, and _renderReport tests it again before filling it. The labels
    // below do not depend on it.
    if (m_ring)
        ringColumn->addWidget(m_ring->widget(), 0, Qt::AlignHCenter);
    m_rateText = textLabel(QString(), ring, true, 6);
    m_rateText->setAlignment(Qt::AlignCenter);
    ringColumn->addWidget(m_rateText);
    m_verdict = textLabel(QString(), ring, true);
    m_verdict->setAlignment(Qt::AlignCenter);
    ringColumn->addWidget(m_verdict);
    auto *counts = new QHBoxLayout();
    m_monthCompleted = textLabel(QString(), ring);
    m_monthTotal = textLabel(QString(), ring);
    counts->addWidget(m_monthCompleted, 1);
    counts->addWidget(m_monthTotal, 1);
    ringColumn->addLayout(counts);
    ringColumn->addStretch(1);
    sideBySide->addWidget(ring, 1);

    QFrame *distribution = card(page, u"reportsDistribution"_s);
    auto *distributionColumn = new QVBoxLayout(distribution);
    auto *distributionHeader = new QHBoxLayout();
    distributionHeader->addWidget(textLabel(u"توزيع حالات المواعيد"_s, distribution, true, 1), 1);
    m_statusTotal = textLabel(QString(), distribution);
    m_statusTotal->setWordWrap(false);
    m_statusTotal->setStyleSheet(tagStyle(t.primary));
    distributionHeader->addWidget(m_statusTotal);
    distributionColumn->addLayout(distributionHeader);
    // Holds the status rows and nothing else, so _renderReport can empty its layout without
    // touching the card's header or the note for an empty list.
    m_statusHost = new QWidget(distribution);
    m_statusLayout = new QVBoxLayout(m_statusHost);
    m_statusLayout->setContentsMargins(0, 0, 0, 0);
    distributionColumn->addWidget(m_statusHost);
    m_noStatuses = textLabel(u"لا توجد بيانات مواعيد لعرضها"_s, distribution);
    distributionColumn->addWidget(m_noStatuses);
    distributionColumn->addStretch(1);
    sideBySide->addWidget(distribution, 2);
    column->addLayout(sideBySide);

    QFrame *top = card(page, u"reportsTopPatients"_s);
    auto *topColumn = new QVBoxLayout(top);
    auto *topHeader = new QHBoxLayout();
    auto *topTitles = new QVBoxLayout();
    topTitles->addWidget(textLabel(u"أكثر المرضى مراجعة"_s, top, true, 1));
    topTitles->addWidget(textLabel(u"أفضل 8 مرضى حسب عدد المواعيد والزيارات"_s, top));
    topHeader->addLayout(topTitles, 1);
    m_patientsTag = textLabel(QString(), top);
    m_patientsTag->setWordWrap(false);
    m_patientsTag->setStyleSheet(tagStyle(t.primary));
    topHeader->addWidget(m_patientsTag);
    topColumn->addLayout(topHeader);
    // The six columns follow the order of the cells list in _renderReport.
    m_table = new QTableWidget(0, 6, top);
    m_table->setHorizontalHeaderLabels(
        {u"#"_s, u"المريض"_s, u"مواعيد"_s, u"زيارات"_s, u"وصفات"_s, u"آخر تفاعل"_s});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // No scroll bar is needed because _renderReport fixes the height to fit all rows; the
    // surrounding scroll area does the scrolling.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topColumn->addWidget(m_table);
    m_noPatients = textLabel(u"لا توجد بيانات مرضى كافية للتقرير حالياً"_s, top);
    topColumn->addWidget(m_noPatients);
    column->addWidget(top);
    column->addStretch(1);
    return page;
}

// Without a report only the state is updated. The report page then keeps its old texts, but
// another page is in front of it.
void DesktopReportsScreen::_render() {
    if (m_report)
        _renderReport(*m_report);
    _renderState();
}

// The order of the tests matters. During a refresh with a report on show, m_report wins and the
// page stays while both buttons are disabled. During a retry m_error is still set, but m_loading
// is tested first, so the loading page replaces the error.
void DesktopReportsScreen::_renderState() {
    m_refresh->setEnabled(!m_loading);
    m_copy->setEnabled(!m_loading && m_report.has_value());
    if (m_report) {
        m_pages->setCurrentIndex(reportPage);
    } else if (m_loading) {
        m_pages->setCurrentIndex(loadingPage);
    } else if (m_error) {
        m_errorText->setText(*m_error);
        m_pages->setCurrentIndex(errorPage);
    } else {
        m_pages->setCurrentIndex(loadingPage);
    }
    // Sent last, so a listener finds the texts, buttons and page already up to date.
    emit rendered();
}

void DesktopReportsScreen::_renderReport(const ReportsData &r) {
    const DesktopTheme &t = theme();
    const QList<std::int64_t> today{r.todayScheduled, r.pendingApproval, r.approvedUpcoming, r.finishedToday};
    for (int i = 0; i < 4; ++i)
        m_todayValues[i]->setText(QString::number(today[i]));
    const QList<std::pair<std::int64_t, QString>> strip{{r.weekAppointments, u"موعد"_s},
                                                        {r.monthAppointments, u"موعد"_s},
                                                        {r.monthCompleted, u"زيارة"_s},
                                                        {r.totalPatients, u"مريض"_s}};
    for (int i = 0; i < 4; ++i)
        m_stripValues[i]->setText(QString::number(strip[i].first) + u' ' + strip[i].second);
    const QString named = DesktopReportsLoader::monthName(r.month);
    // Only this title depends on the month; the week and patient titles keep the text they were
    // built with.
    m_stripTitles[1]->setText(r.currentMonth ? u"هذا الشهر"_s : u"شهر "_s + named);
    m_rateTitle->setText(r.currentMonth ? u"نسبة الإنجاز الشهرية"_s : u"نسبة الإنجاز لشهر "_s + named);

    // Only the ring's fill is clamped. A rate of 104.5 fills the ring to 100, while the text still
    // reads 104.5% and colour and verdict use the raw rate.
    const double shown = std::clamp(r.completionRate, 0.0, 100.0);
    const QColor colour = verdictColour(r.completionRate);
    if (m_ring)
        m_ring->setFill(shown, colour, t.divider);
    m_rateText->setText(QString::number(r.completionRate, 'f', 1) + u'%');
    m_verdict->setText(DesktopReportsLoader::completionVerdict(r.completionRate));
    m_verdict->setStyleSheet(u"color: %1;"_s.arg(colour.name()));
    m_monthCompleted->setText(u"مكتمل"_s + u' ' + QString::number(r.monthCompleted));
    m_monthTotal->setText(u"إجمالي"_s + u' ' + QString::number(r.monthAppointments));

    // takeAt only detaches an item, so the row widget and the layout item are deleted separately.
    // Deleting at once, rather than with deleteLater, keeps distributionRows from finding old rows
    // beside the new ones.
    while (QLayoutItem *item = m_statusLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<QPair<QString, std::int64_t>> rows = DesktopReportsLoader::statusRows(r);
    const std::int64_t total = DesktopReportsLoader::statusTotal(r);
    m_noStatuses->setVisible(rows.isEmpty());
    m_statusTotal->setVisible(!rows.isEmpty());
    m_statusTotal->setText(QString::number(total) + u" إجمالي"_s);
    for (const auto &[key, count] : rows) {
        auto *row = new QWidget(m_statusHost);
        row->setObjectName(u"reportsStatusRow"_s);
        auto *rowLayout = new QGridLayout(row);
        rowLayout->setContentsMargins(0, 4, 0, 4);
        const QColor c = statusColour(key);
        auto *label = textLabel(appointmentStatusLabel(key), row, true);
        label->setStyleSheet(u"color: %1;"_s.arg(c.name()));
        // The test avoids dividing by zero. A count of 3 out of 8 gives 0.375, shown as 38%. Each
        // row is rounded on its own, so three equal rows show 33% each and add up to 99.
        const double share = total > 0 ? double(count) / double(total) : 0.0;
        auto *countLabel = textLabel(QString::number(count), row);
        auto *percent = textLabel(QString::number(std::llround(share * 100)) + u'%', row);
        // distributionRows finds the three labels by these names, so they have to change together.
        countLabel->setObjectName(u"count"_s);
        percent->setObjectName(u"share"_s);
        label->setObjectName(u"label"_s);
        rowLayout->addWidget(label, 0, 0);
        rowLayout->addWidget(countLabel, 0, 1, Qt::AlignTrailing);
        rowLayout->addWidget(percent, 0, 2, Qt::AlignTrailing);
        // The bar lies under the labels and spans all three columns. It gets the unrounded share,
        // so it can be finer than the percentage shown.
        rowLayout->addWidget(new ShareBar(share, c, row), 1, 0, 1, 3);
        rowLayout->setColumnStretch(0, 1);
        m_statusLayout->addWidget(row);
    }

    // Surplus rows of a longer earlier report are dropped here; in the remaining ones setItem
    // replaces and deletes the old items.
    m_table->setRowCount(int(r.topPatients.size()));
    for (int i = 0; i < r.topPatients.size(); ++i) {
        const DoctorPatientSummary &p = r.topPatients[i];
        // The rank is the position in topPatients, so patients with equal counts still get
        // different ranks. In the last cell a missing or blank time becomes a dash, and the
        // optional is dereferenced only once it is known to hold text.
        const QStringList cells{
            rankText(i + 1),
            DesktopReportsLoader::initials(p.name) + u"  "_s + p.name,
            QString::number(p.appointmentsCount),
            QString::number(p.visitsCount),
            QString::number(p.prescriptionsCount),
            p.lastInteractionAt.value_or(QString()).trimmed().isEmpty() ? u"—"_s : *p.lastInteractionAt};
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    // Makes room for every row at the default row height. With a header of 30, rows of 30 and 8
    // patients the height is 30 + 4 + 240 = 274.
    m_table->setFixedHeight(m_table->horizontalHeader()->height() + 4 +
                            int(r.topPatients.size()) * m_table->verticalHeader()->defaultSectionSize());
    m_table->setVisible(!r.topPatients.isEmpty());
    m_noPatients->setVisible(r.topPatients.isEmpty());
    m_patientsTag->setText(QString::number(r.topPatients.size()) + u" مريض"_s);
}

// Reads the texts back from the widgets instead of the report, so it returns what is really drawn,
// for example a label followed by "3 38%". The lookups are used without a null test because
// _renderReport names all three labels in every row.
QStringList DesktopReportsScreen::distributionRows() const {
    QStringList out;
    for (QWidget *row :
         m_statusHost->findChildren<QWidget *>(u"reportsStatusRow"_s, Qt::FindDirectChildrenOnly)) {
        out << row->findChild<QLabel *>(u"label"_s)->text() + u' ' +
                   row->findChild<QLabel *>(u"count"_s)->text() + u' ' +
                   row->findChild<QLabel *>(u"share"_s)->text();
    }
    return out;
}

} // namespace velmora
