/*
 * Builds the JSON for a written prescription, posts it and reduces the answer to the new record's
 * id. The body is built separately from the sending, so the caller creates it first and then
 * passes it to writePrescription. A return value from there is a positive id; any other outcome is
 * an exception.
 */
#include "doctor_desktop_prescriptions_repository.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"
#include "core/network/server_error_messages.h"

namespace velmora {

using namespace Qt::Literals::StringLiterals;

Json DoctorDesktopPrescriptionsRepository::buildWritePrescriptionBody(
    const std::optional<QString> &diagnosis, const std::optional<QString> &medications,
    const QString &patientName, const std::optional<QString> &visitReason,
    std::optional<std::int64_t> patientUserId) {
    Json body = Json::object();
    body["patient_name"] = toStd(patientName.trimmed());
    body["paper_size"] = "A5";
    if (patientUserId && *patientUserId > 0)
        body["patient_user_id"] = *patientUserId;
    // Absent, empty and blank texts are treated alike: the key is left out of the body. The
    // patient's name does not go through here, so its key is present even when the name is empty.
    auto optional = [&body](const char *key, const std::optional<QString> &value) {
        const QString t = value.value_or(QString()).trimmed();
        if (!t.isEmpty())
            body[key] = toStd(t);
    };
    optional("visit_reason", visitReason);
    optional("diagnosis", diagnosis);
    optional("medications_text", medications);
    return body;
}

std::int64_t DoctorDesktopPrescriptionsRepository::readWriteResponse(const Json &body) {
    if (body.is_object()) {
        const Json &success = jsonAt(body, "success");
        // Only a JSON boolean true passes; a missing flag, the number 1 or the text "true" counts
        // as a refusal.
        if (!(success.is_boolean() && success.get<bool>()))
            throw AppException(clipServerText(jsonOptText(body, "message").value_or(u"تعذر حفظ الوصفة"_s)));
        const Json &data = jsonAt(body, "data");
        if (data.is_object()) {
            const std::optional<std::int64_t> id = jsonIntOrNumericText(jsonAt(data, "id"));
            if (id && *id > 0)
                return *id;
        }
    }
    // Reached when the body is not an object, or when success is true but data holds no id above
    // 0.
    throw AppException(u"استجابة غير صالحة"_s);
}

QCoro::Task<std::int64_t> DoctorDesktopPrescriptionsRepository::writePrescription(Json body,
                                                                                  IdempotencyKey key) {
    // Exceptions from the post are not caught here and reach the caller.
    const ApiResponse response = co_await m_api.post(ApiEndpoints::doctorPrescriptions, body, key);
    co_return readWriteResponse(response.body);
}

} // namespace velmora
