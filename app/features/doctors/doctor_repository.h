// The doctor's own server-side profile: clinic hours, appointment length and the reception switch.
#pragma once

#include "core/utils/json.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <optional>

namespace velmora {

class ApiClient;

// Today's figures of GET doctor/dashboard: exactly the keys "today_scheduled", "pending_approval",
// "approved_upcoming" and "finished_today".
using DoctorDashboardCounts = QMap<QString, std::int64_t>;

// What GET doctor/profile gives the clinic screen.
struct DoctorProfileData {
    bool available = false;
    std::optional<QString> clinicAddress;
    std::optional<QString> clinicPhone;
    int appointmentDuration = 15;
    std::optional<Json> workingHours; // set only when the server sent an object

    // `data` must be an object.
    static DoctorProfileData fromJson(const Json &data);
};

class DoctorRepository {
  public:
    static constexpr int kDefaultAppointmentDuration = 15;

    explicit DoctorRepository(ApiClient &api) : m_api(api) {}

    QCoro::Task<DoctorProfileData> getDoctorProfile();
    // PUT doctor/profile with {"appointment_duration", "working_hours"} in that order.
    QCoro::Task<void> updateDoctorProfile(int appointmentDuration, Json workingHours);
    // Flips the clinic's reception on the server; the new flag when the answer holds a boolean.
    QCoro::Task<std::optional<bool>> toggleAvailability();
    QCoro::Task<DoctorDashboardCounts> fetchDoctorDashboard();

    // The four figures of a dashboard answer; zeros unless "data" is an object. Throws AppException
    // for a body that is not an object.
    static DoctorDashboardCounts readDashboard(const Json &body);
    // The profile answer: throws AppException unless the body and its "data" are objects.
    static DoctorProfileData readProfile(const Json &body);

  private:
    ApiClient &m_api;
};

} // namespace velmora
