/*
 * Turns raw server answers into the figures, rankings and texts of a report. Data passes through
 * two stages: load gathers the sources and joins the two patient lists, then compute derives a
 * ReportsData from them without any further request. The text and row helpers read that finished
 * report, so they are called after compute. Nothing is kept between calls: the moment and the
 * month come in as arguments, and equal input gives an equal report. Times are compared as local
 * date and time pairs, which order by date first and by time second.
 */
#include "desktop_reports_loader.h"

#include "core/utils/async.h"
#include "features/appointments/appointment_repository.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Zero-width characters and the byte order mark. QString::trimmed does not count them as spaces,
// so a name that starts with one would otherwise get a blank initial.
bool isInvisible(char32_t c) {
    return (c >= 0x200B && c <= 0x200D) || c == 0xFEFF || c == 0x2060;
}

// A local wall-clock moment; ordered like the instants it names, except inside a daylight-saving
// fold.
using WallClock = std::pair<QDate, QTime>;

// The appointment's time as local wall clock. The usual "date time" text without an offset already
// is one, read without asking the C library for the time zone (which it does on every conversion of
// a local date-time, tens of thousands of times for a large clinic); anything else goes the long way.
std::optional<WallClock> localWallClock(const AppointmentModel &appointment) {
    // Sixteen characters is the shortest date with hours and minutes: in "2024-05-03 14:30" the
    // separator stands at index 10 and the time starts at index 11.
    const QString text = appointment.appointmentDate.trimmed();
    if (text.size() >= 16 && (text.at(10) == u'T' || text.at(10) == u' ')) {
        const QStringView rest = QStringView(text).mid(11);
        // Only the part after the separator is searched, because the date itself contains hyphens.
        // With "14:30+03:00" the plus marks an offset, and the text must be converted to local
        // time below.
        const bool offset = rest.endsWith(u'Z') || rest.contains(u'+') || rest.contains(u'-');
        const QDate day = QDate::fromString(text.left(10), Qt::ISODate);
        const QTime time = QTime::fromString(rest.toString(), Qt::ISODateWithMs);
        // A text that fails here is not rejected yet; it falls through to parsedDate below.
        if (!offset && day.isValid() && time.isValid())
            return WallClock{day, time};
    } else if (text.size() == 10) {
        // A bare date counts from midnight, so an appointment on the first of a month is equal to
        // monthStart and falls inside that month.
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid())
            return WallClock{day, QTime(0, 0)};
    }
    const QDateTime at = appointment.parsedDate();
    if (!at.isValid())
        return std::nullopt;
    const QDateTime local = at.toLocalTime();
    return WallClock{local.date(), local.time()};
}

// The no-break space separates name parts like an ordinary space, so two words joined by it still
// give two initials.
bool isSpace(char32_t c) {
    return c == 0x00A0 || QChar::isSpace(c);
}

} // namespace

QCoro::Task<ReportsSources> DesktopReportsLoader::load(DoctorRepository &doctors,
                                                       AppointmentRepository &appointments,
                                                       DoctorPatientsRepository &patients) {
    // Tasks start when called: the four requests are on the wire before the first wait.
    QCoro::Task<DoctorDashboardCounts> dashboardTask = doctors.fetchDoctorDashboard();
    // Each task is stored before any is awaited. Awaiting one directly at its call would make the
    // reads run one after another.
    QCoro::Task<QList<AppointmentModel>> appointmentsTask = appointments.getDoctorAppointments();
    QCoro::Task<QList<DoctorPatientSummary>> activeTask = patients.listPatients(std::nullopt, u"active"_s);
    QCoro::Task<QList<DoctorPatientSummary>> archiveTask = patients.listPatients(std::nullopt, u"archive"_s);
    Attempt<DoctorDashboardCounts> dashboard = co_await attempt(std::move(dashboardTask));
    Attempt<QList<AppointmentModel>> list = co_await attempt(std::move(appointmentsTask));
    Attempt<QList<DoctorPatientSummary>> active = co_await attempt(std::move(activeTask));
    Attempt<QList<DoctorPatientSummary>> archive = co_await attempt(std::move(archiveTask));
    // Failures are looked at only after all four tasks have ended, so none is abandoned halfway.
    // When several fail, the order of this list decides which one is thrown: the dashboard's comes
    // first. Past this loop every value is present and may be dereferenced.
    for (const std::optional<TaskFailure> *failure :
         {&dashboard.failure, &list.failure, &active.failure, &archive.failure}) {
        if (*failure)
            (*failure)->rethrow();
    }
    ReportsSources out;
    out.dashboard = std::move(*dashboard.value);
    out.appointments = std::move(*list.value);
    // The active list goes first, so a patient found in both keeps the active row and position.
    out.patients = joinById(*active.value, *archive.value);
    co_return out;
}

// Ids are remembered across both lists, so a repeat within one list is dropped as well. Ids 1, 2
// joined with 2, 3 give 1, 2, 3, where 2 is the row from the first list.
QList<DoctorPatientSummary> DesktopReportsLoader::joinById(const QList<DoctorPatientSummary> &first,
                                                           const QList<DoctorPatientSummary> &second) {
    QList<DoctorPatientSummary> out;
    QSet<std::int64_t> seen;
    for (const QList<DoctorPatientSummary> *part : {&first, &second}) {
        for (const DoctorPatientSummary &row : *part) {
            if (seen.contains(row.id))
                continue;
            seen.insert(row.id);
            out << row;
        }
    }
    return out;
}

namespace {

// Both counts come from the server as any 64-bit value; their sum saturates instead of overflowing.
std::int64_t activity(const DoctorPatientSummary &p) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const std::int64_t a = p.appointmentsCount;
    const std::int64_t b = p.visitsCount;
    // The limit is tested by subtraction before adding, because signed overflow is undefined in
    // C++. With a at the maximum and b = 1, a > kMax - 1 holds and the maximum is returned. Values
    // of opposite sign cannot overflow, so they reach the plain sum.
    if (b > 0 && a > kMax - b)
        return kMax;
    if (b < 0 && a < kMin - b)
        return kMin;
    return a + b;
}

} // namespace

ReportsData DesktopReportsLoader::compute(const ReportsSources &sources, const QDateTime &now,
                                          const QDate &month) {
    ReportsData out;
    // The four dashboard figures are taken over as the server counted them, with 0 for a missing
    // key. They do not depend on the chosen month.
    out.todayScheduled = sources.dashboard.value(u"today_scheduled"_s, 0);
    out.pendingApproval = sources.dashboard.value(u"pending_approval"_s, 0);
    out.approvedUpcoming = sources.dashboard.value(u"approved_upcoming"_s, 0);
    out.finishedToday = sources.dashboard.value(u"finished_today"_s, 0);

    const QDate today = now.date();
    const QDate chosen = month.isValid() ? month : today;
    // Any day is reduced to the first of its month: 2024-05-17 gives 2024-05-01, and monthEnd
    // becomes 2024-06-01 at midnight. The end is exclusive, so that midnight belongs to June.
    out.month = QDate(chosen.year(), chosen.month(), 1);
    out.currentMonth = chosen.year() == today.year() && chosen.month() == today.month();
    const WallClock monthStart{out.month, QTime(0, 0)};
    const WallClock monthEnd{out.month.addMonths(1), QTime(0, 0)};
    // The week is the last 7 * 24 hours before now, not a calendar week, and it stays tied to now
    // when another month is chosen. It is converted to local time because it is compared with
    // local wall clocks.
    const QDateTime weekStartAt = now.addSecs(-7 * 24 * 3600).toLocalTime();
    const WallClock weekStart{weekStartAt.date(), weekStartAt.time()};

    for (const AppointmentModel &appointment : sources.appointments) {
        QString key = appointment.status.trimmed();
        if (key.isEmpty())
            key = u"unknown"_s;
        // Statuses are grouped by their exact trimmed text, so "Done" and "done" form two entries.
        // A linear search in a list keeps the order in which they first appeared, which a hash
        // would lose.
        auto found = std::find_if(out.statusCounts.begin(), out.statusCounts.end(),
                                  [&](const auto &entry) { return entry.first == key; });
        if (found == out.statusCounts.end())
            out.statusCounts.append({key, 1});
        else
            ++found->second;

        // An appointment without a readable time has already been counted under its status, but it
        // is left out of the month and week figures.
        const std::optional<WallClock> wall = localWallClock(appointment);
        if (!wall)
            continue;
        const WallClock &at = *wall;
        const bool inMonth = at >= monthStart && (out.currentMonth || at < monthEnd);
        if (inMonth) {
            ++out.monthAppointments;
            // Completion ignores case, unlike the grouping above: "Done" and "done" both count as
            // completed.
            const QString lower = key.toLower();
            if (lower == u"completed"_s || lower == u"done"_s)
                ++out.monthCompleted;
        }
        // There is no upper limit, so future appointments are included in the week figure.
        if (at >= weekStart)
            ++out.weekAppointments;
    }
    if (!sources.appointments.isEmpty()) {
        // The lower bound of 1 prevents division by zero when the month has no appointments; the
        // completed count is then 0 too, and so is the rate. With 3 completed out of 4 the result
        // is 75.0.
        const std::int64_t divisor = std::clamp<std::int64_t>(out.monthAppointments, 1, kMaxDivisor);
        out.completionRate = double(out.monthCompleted) * 100.0 / double(divisor);
    }

    // Sorting works on a copy because the sources are const. The stable sort leaves patients with
    // equal activity in the order they came in.
    QList<DoctorPatientSummary> ranked = sources.patients;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return activity(a) > activity(b); });
    // A shorter list is returned whole, while totalPatients below counts everyone, not just the
    // ranked ones.
    out.topPatients = ranked.mid(0, kTopPatients);
    out.totalPatients = sources.patients.size();
    return out;
}

QString DesktopReportsLoader::monthName(const QDate &month) {
    // The C locale keeps the digits Latin whatever the system language: May 2024 gives "2024/05".
    return QLocale::c().toString(month, u"yyyy/MM"_s);
}

// The three month lines are built first because their wording depends on currentMonth; the other
// lines are the same for any month.
QString DesktopReportsLoader::summaryText(const ReportsData &r) {
    const QString named = r.currentMonth ? QString() : monthName(r.month);
    const QString monthLine = r.currentMonth ? u"مواعيد هذا الشهر: "_s : u"مواعيد شهر "_s + named + u": "_s;
    const QString completedLine = r.currentMonth ? u"الزيارات المكتملة هذا الشهر: "_s
                                                 : u"الزيارات المكتملة في شهر "_s + named + u": "_s;
    const QString rateLine =
        r.currentMonth ? u"نسبة الإنجاز الشهرية: "_s : u"نسبة الإنجاز لشهر "_s + named + u": "_s;
    QString out;
    out += u"تقرير العيادة"_s + u'\n';
    out += u"--------------------"_s + u'\n';
    out += u"مواعيد اليوم: "_s + QString::number(r.todayScheduled) + u'\n';
    out += u"بانتظار الموافقة: "_s + QString::number(r.pendingApproval) + u'\n';
    out += u"قادم ومؤكد: "_s + QString::number(r.approvedUpcoming) + u'\n';
    out += u"منجز اليوم: "_s + QString::number(r.finishedToday) + u'\n';
    out += u"مواعيد هذا الأسبوع: "_s + QString::number(r.weekAppointments) + u'\n';
    out += monthLine + QString::number(r.monthAppointments) + u'\n';
    out += completedLine + QString::number(r.monthCompleted) + u'\n';
    // One decimal place, rounded: 2 completed out of 3 appears as 66.7%.
    out += rateLine + QString::number(r.completionRate, 'f', 1) + u'%' + u'\n';
    out += u"عدد المرضى: "_s + QString::number(r.totalPatients) + u'\n';
    return out;
}

QList<QPair<QString, std::int64_t>> DesktopReportsLoader::statusRows(const ReportsData &report) {
    // A sorted copy; the report itself keeps its first-seen order.
    QList<QPair<QString, std::int64_t>> rows = report.statusCounts;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    return rows;
}

// For a report from compute this equals the number of all appointments, including those without a
// readable time, so it can exceed the month figure.
std::int64_t DesktopReportsLoader::statusTotal(const ReportsData &report) {
    std::int64_t total = 0;
    for (const auto &entry : report.statusCounts)
        total += entry.second;
    return total;
}

// Both limits are inclusive: 80 gets the first text, 79.9 and 50 the second, 49.9 the last.
QString DesktopReportsLoader::completionVerdict(double rate) {
    if (rate >= 80)
        return u"أداء ممتاز"_s;
    if (rate >= 50)
        return u"أداء جيد"_s;
    return u"يحتاج تحسين"_s;
}

// Works on UCS-4, so a character outside the basic plane is one element and is never cut in half.
// "Sara Ali Omar" gives "SA" and "Sara" gives "S".
QString DesktopReportsLoader::initials(const QString &name) {
    QList<char32_t> cleaned;
    for (const char32_t c : name.trimmed().toUcs4()) {
        if (!isInvisible(c))
            cleaned << c;
    }
    // Trimming again: removing invisible characters may expose outer spaces.
    while (!cleaned.isEmpty() && isSpace(cleaned.first()))
        cleaned.removeFirst();
    while (!cleaned.isEmpty() && isSpace(cleaned.last()))
        cleaned.removeLast();
    if (cleaned.isEmpty())
        return u"؟"_s;
    QList<char32_t> picked;
    // True at the start and after each space, so a run of several spaces still opens just one new
    // part.
    bool atPartStart = true;
    for (const char32_t c : std::as_const(cleaned)) {
        if (isSpace(c)) {
            atPartStart = true;
            continue;
        }
        if (atPartStart) {
            picked << c;
            if (picked.size() == 2)
                break;
        }
        atPartStart = false;
    }
    if (picked.isEmpty())
        picked << cleaned.first();
    return QString::fromUcs4(picked.constData(), picked.size());
}

} // namespace velmora
