// Lists, fetches and registers the clinic's patients. Holds the API client only; every operation
// takes the secretary flag, which selects the secretary/ variant of the path.
#pragma once

#include "core/network/idempotency_key.h"
#include "features/doctor_desktop/models/doctor_patient_models.h"

#include <QCoroTask>

namespace velmora {

class ApiClient;

// The registration form as the body builder takes it; each field text or absent.
struct CreatePatientFields : PatientMedicalFields {
    std::optional<QString> name;
    std::optional<QString> phone;
    std::optional<QString> email;
    std::optional<QString> password;
};

class DoctorPatientsRepository {
  public:
    // From this many rows a list answer is turned into records on a worker thread.
    static constexpr std::size_t kConvertOffUiThreadFromRows = 2000;

    explicit DoctorPatientsRepository(ApiClient &api) : m_api(api) {}

    QCoro::Task<QList<DoctorPatientSummary>> listPatients(std::optional<QString> query = std::nullopt,
                                                          QString workflowScope = QStringLiteral("active"),
                                                          bool isSecretary = false);
    QCoro::Task<DoctorPatientDetail> getPatient(std::int64_t patientId, bool isSecretary);

    // The registration body, posted online or stored in the outbox as is, so both roads send the same
    // keys in the same order.
    static Json buildCreatePatientBody(const CreatePatientFields &fields);
    QCoro::Task<DoctorPatientCreateResult> createPatientWithBody(Json body, bool isSecretary,
                                                                 IdempotencyKey key);

    // Response readers, shared with the tests.
    static QList<DoctorPatientSummary> readListResponse(const Json &body);
    static DoctorPatientDetail readDetailResponse(const Json &body);
    static DoctorPatientCreateResult readCreateResponse(const Json &body);

  private:
    static QString _patientDetailEndpoint(std::int64_t patientId, bool isSecretary);

    ApiClient &m_api;
};

} // namespace velmora
