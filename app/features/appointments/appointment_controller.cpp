/*
 * Turns appointment events into repository calls and publishes the outcome as states. add() spawns
 * one coroutine per event, which waits for the repository through attempt() and then emits an
 * error or a result. The load handlers also record in two mode flags whose view is open. A
 * successful approval or cancellation reads those flags to reload the same view.
 */
#include "appointment_controller.h"

#include "appointment_repository.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"

#include <QPointer>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

// Rows keep their incoming order, and a row without a valid date lands in neither list. With `now`
// at 10:00, a row at 09:59 is past and one at exactly 10:00 is upcoming. Cancelled rows are kept.
AppointmentsLoaded splitByDateTime(const QList<AppointmentModel> &rows, const QDateTime &now) {
    AppointmentsLoaded out;
    for (const AppointmentModel &row : rows) {
        const QDateTime at = row.parsedDate();
        if (!at.isValid())
            continue;
        (at < now ? out.past : out.upcoming).append(row);
    }
    return out;
}

// With `now` on 10 May at 15:00, a row of that day at 09:00 is still upcoming. A cancelled row of
// 10 May is dropped, but a cancelled one of 9 May stays in the past list.
AppointmentsLoaded splitByDay(const QList<AppointmentModel> &rows, const QDateTime &now) {
    AppointmentsLoaded out;
    const QDate today = now.date();
    for (const AppointmentModel &row : rows) {
        const QDateTime at = row.parsedDate();
        if (!at.isValid())
            continue;
        const QDate day = at.date();
        if (day < today)
            out.past.append(row);
        else if (row.status != u"cancelled"_s)
            out.upcoming.append(row);
    }
    return out;
}

AppointmentController::AppointmentController(AppointmentRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository) {}

// The state is stored before the signal, so a slot that calls state() sees the new one.
void AppointmentController::emitState(AppointmentState state) {
    m_state = std::move(state);
    emit stateChanged(m_state);
}

void AppointmentController::add(const AppointmentEvent &event) {
    std::visit(
        [this](const auto &e) {
            using E = std::decay_t<decltype(e)>;
            // The final else takes CancelAppointment. A new event type needs its own branch,
            // otherwise it ends up there and does not compile.
            if constexpr (std::is_same_v<E, LoadAppointments> || std::is_same_v<E, RefreshAppointments>)
                spawn(this, _patientLoad(), "AppointmentController: patient load");
            else if constexpr (std::is_same_v<E, LoadDoctorAppointments>)
                spawn(this, _clinicLoad(false), "AppointmentController: doctor load");
            else if constexpr (std::is_same_v<E, LoadSecretaryAppointments>)
                spawn(this, _clinicLoad(true), "AppointmentController: secretary load");
            else if constexpr (std::is_same_v<E, ApproveAppointment>)
                spawn(this, _approve(e), "AppointmentController: approve");
            else
                spawn(this, _cancel(e), "AppointmentController: cancel");
        },
        event);
}

// The flags are never both true: a clinic load sets them to opposite values and a patient load
// clears both. With neither set, the patient's list is loaded.
void AppointmentController::reloadByMode() {
    if (m_secretaryMode)
        add(LoadSecretaryAppointments{});
    else if (m_doctorMode)
        add(LoadDoctorAppointments{});
    else
        add(RefreshAppointments{});
}

QCoro::Task<void> AppointmentController::_patientLoad() {
    // The controller may be destroyed during the wait below. The guard is then null, and the
    // coroutine must end without touching a member.
    QPointer guard(this);
    AppointmentRepository &repository = m_repository;
    // The mode changes before the wait, so an action that finishes meanwhile reloads the newly
    // chosen view, even if this load fails.
    m_doctorMode = false;
    m_secretaryMode = false;
    emitState(AppointmentLoading{});
    QCoro::Task<QList<AppointmentModel>> fetch = repository.getPatientAppointments();
    auto rows = co_await attempt(std::move(fetch));
    if (!guard)
        co_return;
    if (!rows.ok()) {
        emitState(AppointmentError{u"تعذر تحميل المواعيد. تحقق من الاتصال ثم أعد المحاولة."_s});
        co_return;
    }
    // The clock is read after the wait, so the split uses the time the rows arrived.
    emitState(splitByDateTime(*rows.value, Clock::instance().now()));
}

QCoro::Task<void> AppointmentController::_clinicLoad(bool secretary) {
    QPointer guard(this);
    AppointmentRepository &repository = m_repository;
    m_doctorMode = !secretary;
    m_secretaryMode = secretary;
    emitState(AppointmentLoading{});
    QCoro::Task<QList<AppointmentModel>> fetch =
        secretary ? repository.getSecretaryAppointments() : repository.getDoctorAppointments();
    auto rows = co_await attempt(std::move(fetch));
    if (!guard)
        co_return;
    if (!rows.ok()) {
        emitState(
            AppointmentError{secretary ? u"تعذر تحميل حجوزات العيادة"_s : u"تعذر تحميل حجوزات الطبيب"_s});
        co_return;
    }
    emitState(splitByDay(*rows.value, Clock::instance().now()));
}

// The event is taken by value because the coroutine outlives the reference that add() was given.
QCoro::Task<void> AppointmentController::_approve(ApproveAppointment event) {
    QPointer guard(this);
    AppointmentRepository &repository = m_repository;
    QCoro::Task<ApproveAppointmentResult> call =
        event.isSecretary ? repository.approveSecretaryAppointment(event.appointmentId)
                          : repository.approveAppointment(event.appointmentId);
    auto result = co_await attempt(std::move(call));
    if (!guard)
        co_return;
    if (!result.ok()) {
        emitState(AppointmentError{u"تعذر قبول الحجز"_s});
        co_return;
    }
    emitState(
        AppointmentActionSuccess{result.value->message, result.value->queueNumber, result.value->queueDate});
    // The reload emits AppointmentLoading at once, so the success is a passing state that
    // listeners must catch from the signal.
    reloadByMode();
}

QCoro::Task<void> AppointmentController::_cancel(CancelAppointment event) {
    QPointer guard(this);
    AppointmentRepository &repository = m_repository;
    const std::int64_t id = event.appointmentId;
    // isSecretary wins when both flags are set; with neither, the patient's own cancellation is
    // called.
    QCoro::Task<void> call = event.isSecretary ? repository.cancelSecretaryAppointment(id)
                             : event.isDoctor  ? repository.cancelDoctorAppointment(id)
                                               : repository.cancelAppointment(id);
    auto done = co_await attempt(std::move(call));
    if (!guard)
        co_return;
    if (!done.ok()) {
        emitState(AppointmentError{u"تعذر إلغاء الموعد"_s});
        co_return;
    }
    emitState(AppointmentActionSuccess{u"تم إلغاء الموعد"_s, std::nullopt, std::nullopt});
    reloadByMode();
}

} // namespace velmora
