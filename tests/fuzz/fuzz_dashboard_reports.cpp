// The dashboard's and the reports page's readings of the server's answers. "\n--\n" separates five
// bodies: doctor/dashboard, the queue statistics, the unread count, the appointments list and the
// patients list; an empty part stands for a failed read. Nothing but the documented AppException is
// thrown; the figures stay within what the answers hold (counts not above the rows, a completion rate
// within 0 … 100, at most eight top patients, stars within 0 … 5), and the fourth read decides the
// today figure only when the dashboard names none.
#include "core/network/media_url_resolver.h"
#include "core/network/server_call_failure.h"
#include "features/appointments/appointment_repository.h"
#include "features/doctor_desktop/repository/desktop_dashboard_loader.h"
#include "features/doctor_desktop/repository/desktop_reports_loader.h"
#include "features/doctors/doctor_repository.h"
#include "harness_support.h"

#include <cmath>

using namespace velmora;

namespace {

const QDate kToday(2025, 3, 15);
const QDateTime kNow(kToday, QTime(10, 30));

std::optional<Json> bodyOf(const QByteArray &part) {
    if (part.isEmpty())
        return std::nullopt;
    const std::optional<Json> parsed = parseJson(part);
    return parsed ? *parsed : Json(part.toStdString());
}

void checkDashboard(const QList<std::optional<Json>> &b) {
    const std::optional<Json> &dashboard = b[0];
    const DesktopDashboardData d = DesktopDashboardLoader::compose(dashboard, b[1], b[2], b[3], kToday);
    FUZZ_CHECK(d.systemPatients >= 0 && d.subscribedDoctors >= 0);
    if (!DesktopDashboardLoader::needsAppointmentsList(dashboard)) {
        // The rating may be read as NaN from the text "nan" (shown as 0), which equals nothing.
        DesktopDashboardData with = d;
        DesktopDashboardData without =
            DesktopDashboardLoader::compose(dashboard, b[1], b[2], std::nullopt, kToday);
        FUZZ_CHECK(std::isnan(with.rating) == std::isnan(without.rating));
        if (std::isnan(with.rating))
            with.rating = without.rating = 0;
        FUZZ_CHECK(with == without);
        FUZZ_CHECK(d.todayAppointments != 0);
    }
    if (b[3]) {
        const std::int64_t dated = DesktopDashboardLoader::countDatedOn(*b[3], kToday);
        const Json &list = jsonAt(*b[3], "data");
        FUZZ_CHECK(dated >= 0 && dated <= std::int64_t(list.is_array() ? list.size() : 0));
    }
    const int stars = DesktopDashboardLoader::filledStars(d.rating);
    FUZZ_CHECK(stars >= 0 && stars <= 5);
    FUZZ_CHECK(std::isfinite(DesktopDashboardLoader::usableRating(d.rating)));
    FUZZ_CHECK(!DesktopDashboardLoader::ratingText(d.rating).isEmpty());
    FUZZ_CHECK(!DesktopDashboardLoader::ratingVerdict(d.rating).isEmpty());
}

void checkReport(const ReportsSources &sources, const QDate &month) {
    const ReportsData r = DesktopReportsLoader::compute(sources, kNow, month);
    const std::int64_t rows = sources.appointments.size();
    FUZZ_CHECK(r.monthCompleted >= 0 && r.monthCompleted <= r.monthAppointments);
    FUZZ_CHECK(r.monthAppointments <= rows && r.weekAppointments >= 0 && r.weekAppointments <= rows);
    FUZZ_CHECK(std::isfinite(r.completionRate) && r.completionRate >= 0 && r.completionRate <= 100);
    FUZZ_CHECK(DesktopReportsLoader::statusTotal(r) == rows);
    FUZZ_CHECK(DesktopReportsLoader::statusRows(r).size() == r.statusCounts.size());
    FUZZ_CHECK(r.topPatients.size() <=
               qMin<qsizetype>(DesktopReportsLoader::kTopPatients, sources.patients.size()));
    FUZZ_CHECK(r.totalPatients == sources.patients.size());
    FUZZ_CHECK(r.month.isValid() && r.month.day() == 1);
    FUZZ_CHECK(DesktopReportsLoader::summaryText(r).count(u'\n') == 11);
    for (const DoctorPatientSummary &p : r.topPatients)
        FUZZ_CHECK(!DesktopReportsLoader::initials(p.name).isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    MediaUrlResolver::configureFromApiBase(QStringLiteral("http://127.0.0.1:8000/api/v1/"));
    const QList<QByteArray> pieces = fuzz::parts(fuzz::bytesOf(data, size), 5);
    QList<std::optional<Json>> bodies;
    for (const QByteArray &piece : pieces)
        bodies.append(bodyOf(piece));
    checkDashboard(bodies);

    ReportsSources sources;
    if (bodies[0]) {
        try {
            sources.dashboard = DoctorRepository::readDashboard(*bodies[0]);
            FUZZ_CHECK(sources.dashboard.size() == 4);
        } catch (const AppException &) {
            FUZZ_CHECK(!bodies[0]->is_object());
        }
    }
    if (bodies[3])
        sources.appointments = AppointmentRepository::readTolerantList(*bodies[3]);
    if (bodies[4])
        sources.patients = readPatientSummaries(jsonAt(*bodies[4], "data"));
    checkReport(sources, QDate());
    checkReport(sources, kToday.addDays(-40));
    checkReport(sources, QDate(2024, 12, 31));
    return 0;
}
