// Appointments of the three kinds of account: the lists, approval and cancellation.
#pragma once

#include "core/models/appointment_model.h"

#include <QCoroTask>
#include <QList>

namespace velmora {

class ApiClient;

class AppointmentRepository {
  public:
    explicit AppointmentRepository(ApiClient &api) : m_api(api) {}

    QCoro::Task<QList<AppointmentModel>> getDoctorAppointments();
    QCoro::Task<QList<AppointmentModel>> getSecretaryAppointments();
    QCoro::Task<QList<AppointmentModel>> getPatientAppointments();
    QCoro::Task<ApproveAppointmentResult> approveAppointment(std::int64_t id);
    QCoro::Task<ApproveAppointmentResult> approveSecretaryAppointment(std::int64_t id);
    QCoro::Task<void> cancelAppointment(std::int64_t id);
    QCoro::Task<void> cancelDoctorAppointment(std::int64_t id);
    QCoro::Task<void> cancelSecretaryAppointment(std::int64_t id);

    // Answer readers, shared with the tests. The strict one fails unless "data" is an array of
    // objects; the tolerant one skips what is not an object and reads any other body as empty.
    static QList<AppointmentModel> readStrictList(const Json &body);
    static QList<AppointmentModel> readTolerantList(const Json &body);
    static ApproveAppointmentResult readApproval(const Json &body);

  private:
    ApiClient &m_api;
};

} // namespace velmora
