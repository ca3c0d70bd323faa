#pragma once

#include "api_json.h"
#include "http_message.h"

#include <string_view>
#include <vector>

namespace velmora {

class ClinicState;
struct Account;

// The clinic's REST API under /api/v1/: authentication, role checks, validation and the routes.
class ClinicApi {
  public:
    explicit ClinicApi(ClinicState &state);

    // The account behind the request's bearer token, or nullptr.
    Account *authenticate(const HttpRequest &request);

    // `route` is the path below /api/v1/ without a leading slash. `account` is null only for auth/login.
    HttpResponse handle(const HttpRequest &request, std::string_view route, Account *account);

  private:
    HttpResponse login(const Json &body);
    HttpResponse updateProfile(Account &account, const Json &body);
    HttpResponse changePassword(Account &account, const Json &body);
    HttpResponse createPatient(const Json &body);
    HttpResponse writePrescription(Account &author, const Json &body);
    HttpResponse moveQueueEntry(std::string_view idText, std::string_view action);
    HttpResponse patientDetail(std::string_view idText);
    HttpResponse approveAppointment(std::string_view idText);
    HttpResponse createSecretary(const Json &body);
    // `action` "remove" or "toggle".
    HttpResponse changeSecretary(std::string_view idText, std::string_view action);
    // `owner`, when given, may cancel only their own appointment (the patient's DELETE).
    HttpResponse cancelAppointment(std::string_view idText, const Account *owner);
    HttpResponse listPatients(const HttpRequest &request);
    HttpResponse updateDoctorProfile(const Json &body);
    HttpResponse announcements(const HttpRequest &request);
    // notifications, notifications/{id}/read, notifications/read-all, notifications/unread-count.
    HttpResponse notificationsRoute(std::string_view method, const std::vector<std::string_view> &segments,
                                    Account &account);
    // doctor/notifications/targets and doctor/notifications/send.
    HttpResponse doctorNotifications(std::string_view method, std::string_view action, const Json &body);
    HttpResponse roleRoute(const HttpRequest &request, const std::vector<std::string_view> &segments,
                           Account &account, const Json &body);

    ClinicState &m_state;
};

} // namespace velmora
