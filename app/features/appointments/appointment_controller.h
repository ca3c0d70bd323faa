// The appointments state holder: loads split into upcoming and past, approvals and cancellations.
#pragma once

#include "core/models/appointment_model.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>
#include <variant>

namespace velmora {

class AppointmentRepository;

// The state until the first handler emits one.
struct AppointmentInitial {
    bool operator==(const AppointmentInitial &) const = default;
};
struct AppointmentLoading {
    bool operator==(const AppointmentLoading &) const = default;
};
// The lists may hold fewer rows than were fetched, since the splits leave some out.
struct AppointmentsLoaded {
    QList<AppointmentModel> upcoming;
    QList<AppointmentModel> past;
    bool operator==(const AppointmentsLoaded &) const = default;
};
// Follows a successful approval or cancellation and is soon replaced by the states of the reload.
struct AppointmentActionSuccess {
    QString message;
    // Filled from the approval's result; a cancellation leaves this and queueDate empty.
    std::optional<std::int64_t> queueNumber;
    std::optional<QString> queueDate;
    bool operator==(const AppointmentActionSuccess &) const = default;
};
// Carries a fixed Arabic text for the operation that failed, not the underlying cause.
struct AppointmentError {
    QString message;
    bool operator==(const AppointmentError &) const = default;
};
using AppointmentState = std::variant<AppointmentInitial, AppointmentLoading, AppointmentsLoaded,
                                      AppointmentActionSuccess, AppointmentError>;

struct LoadAppointments {
    bool operator==(const LoadAppointments &) const = default;
};
// Runs the same handler as LoadAppointments, so it also leaves the doctor or secretary mode.
struct RefreshAppointments {
    bool operator==(const RefreshAppointments &) const = default;
};
// Besides loading, this selects the doctor's view for later reloads.
struct LoadDoctorAppointments {
    bool operator==(const LoadDoctorAppointments &) const = default;
};
struct LoadSecretaryAppointments {
    bool operator==(const LoadSecretaryAppointments &) const = default;
};
struct ApproveAppointment {
    std::int64_t appointmentId = 0;
    // Chooses the repository call only; the view reloaded afterwards depends on the controller's
    // mode.
    bool isSecretary = false;
    bool operator==(const ApproveAppointment &) const = default;
};
struct CancelAppointment {
    std::int64_t appointmentId = 0;
    // Has no effect when isSecretary is also set.
    bool isDoctor = false;
    bool isSecretary = false;
    bool operator==(const CancelAppointment &) const = default;
};
using AppointmentEvent = std::variant<LoadAppointments, RefreshAppointments, LoadDoctorAppointments,
                                      LoadSecretaryAppointments, ApproveAppointment, CancelAppointment>;

// The splits, shared with the tests. By date-time against `now` (the patient's view); by calendar
// day against `now`'s day, cancelled ones of today or later left out (the clinic's view).
AppointmentsLoaded splitByDateTime(const QList<AppointmentModel> &rows, const QDateTime &now);
AppointmentsLoaded splitByDay(const QList<AppointmentModel> &rows, const QDateTime &now);

class AppointmentController : public QObject {
    Q_OBJECT
  public:
    explicit AppointmentController(AppointmentRepository &repository, QObject *parent = nullptr);

    // The reference follows the live state and changes with the next event, so copy it to keep a
    // snapshot.
    const AppointmentState &state() const { return m_state; }
    bool doctorMode() const { return m_doctorMode; }
    bool secretaryMode() const { return m_secretaryMode; }
    // Starts the event's handler at once; handlers interleave where they wait, the last state wins.
    void add(const AppointmentEvent &event);

  signals:
    // Sent for every emitted state, even one equal to the last: two loads started together
    // announce AppointmentLoading twice. The argument refers to m_state itself, so a directly
    // connected slot that calls add() may see it change.
    void stateChanged(const velmora::AppointmentState &state);

  private:
    void emitState(AppointmentState state);
    void reloadByMode();
    QCoro::Task<void> _patientLoad();
    QCoro::Task<void> _clinicLoad(bool secretary);
    QCoro::Task<void> _approve(ApproveAppointment event);
    QCoro::Task<void> _cancel(CancelAppointment event);

    // Not owned; it must outlive the controller.
    AppointmentRepository &m_repository;
    AppointmentState m_state = AppointmentInitial{};
    // Both flags false means the patient's view, which is also the starting mode.
    bool m_doctorMode = false;
    bool m_secretaryMode = false;
};

} // namespace velmora
