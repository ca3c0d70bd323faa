// The reports page's data: three server reads started together (any failure fails the report) and
// the computation of the report from their answers, for the current month or a chosen one. No
// widgets; the page keeps its guard, its generation counter and the drawing.
#pragma once

#include "core/models/appointment_model.h"
#include "features/doctor_desktop/models/doctor_patient_models.h"
#include "features/doctors/doctor_repository.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

namespace velmora {

class AppointmentRepository;
class DoctorPatientsRepository;

// The answers a report is computed from.
struct ReportsSources {
    DoctorDashboardCounts dashboard;
    QList<AppointmentModel> appointments;
    QList<DoctorPatientSummary> patients; // the doctor's full list, server order
};

struct ReportsData {
    std::int64_t todayScheduled = 0;
    std::int64_t pendingApproval = 0;
    std::int64_t approvedUpcoming = 0;
    std::int64_t finishedToday = 0;
    std::int64_t monthAppointments = 0;
    std::int64_t weekAppointments = 0;
    std::int64_t monthCompleted = 0;
    double completionRate = 0; // percent
    std::int64_t totalPatients = 0;
    QList<QPair<QString, std::int64_t>> statusCounts; // first-seen order
    QList<DoctorPatientSummary> topPatients;
    QDate month;              // first day of the month the month figures are for
    bool currentMonth = true; // the month of `now`: no upper bound, as for later appointments
};

class DesktopReportsLoader {
  public:
    static constexpr int kTopPatients = 8;
    static constexpr std::int64_t kMaxDivisor = std::int64_t(1) << 30;

    // Starts the dashboard read, the appointments and both patient scopes together and waits for all;
    // throws the first failure. "active" is only today's queue, so the full list is active and
    // archive joined by id.
    static QCoro::Task<ReportsSources> load(DoctorRepository &doctors, AppointmentRepository &appointments,
                                            DoctorPatientsRepository &patients);

    // `month`: any day of the month to count; invalid or the month of `now` gives the current month,
    // counted from its first day on without an upper bound; another month is counted within itself.
    static ReportsData compute(const ReportsSources &sources, const QDateTime &now, const QDate &month = {});
    // Eleven lines, each ending with a line feed; a chosen month other than the current one is named.
    static QString summaryText(const ReportsData &report);
    static QString monthName(const QDate &month);

    // Rows of `first` then those of `second` whose id is new.
    static QList<DoctorPatientSummary> joinById(const QList<DoctorPatientSummary> &first,
                                                const QList<DoctorPatientSummary> &second);
    // Highest count first; equal counts keep first-seen order.
    static QList<QPair<QString, std::int64_t>> statusRows(const ReportsData &report);
    static std::int64_t statusTotal(const ReportsData &report);
    static QString completionVerdict(double rate);
    // Whole code points of the first two parts; invisible characters removed; "؟" when nothing is left.
    static QString initials(const QString &name);
};

} // namespace velmora
