// Prescriptions written on this computer, posted to the clinic server.
#pragma once

#include "core/network/idempotency_key.h"
#include "core/utils/json.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace velmora {

class ApiClient;

class DoctorDesktopPrescriptionsRepository {
  public:
    explicit DoctorDesktopPrescriptionsRepository(ApiClient &api) : m_api(api) {}

    // Keys in the server's order; optional texts are trimmed and left out when empty, the patient's
    // account id only when above 0. The same body goes online or into the outbox.
    static Json buildWritePrescriptionBody(const std::optional<QString> &diagnosis,
                                           const std::optional<QString> &medications,
                                           const QString &patientName,
                                           const std::optional<QString> &visitReason,
                                           std::optional<std::int64_t> patientUserId = std::nullopt);

    // The id of the new prescription. `key` is the action's key, also the id of the outbox row the
    // action falls back to.
    QCoro::Task<std::int64_t> writePrescription(Json body, IdempotencyKey key);

    // The answer reader, shared with the tests: an AppException with the server's message (or
    // "تعذر حفظ الوصفة") on a refusal, "استجابة غير صالحة" on any other shape.
    static std::int64_t readWriteResponse(const Json &body);

  private:
    ApiClient &m_api;
};

} // namespace velmora
