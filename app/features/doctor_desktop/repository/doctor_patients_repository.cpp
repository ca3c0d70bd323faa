/*
 * Sends patient requests through the API client and passes each JSON answer to a static reader,
 * which gives back records or throws. The list and detail readers look for the server's refusal
 * before they touch the data; the create reader starts at the data. Registering takes two steps:
 * buildCreatePatientBody makes the JSON, and createPatientWithBody later posts it with the
 * caller's idempotency key. Nothing is remembered between calls, so they can come in any order.
 */
#include "doctor_patients_repository.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"
#include "core/network/server_error_messages.h"
#include "core/utils/off_thread.h"

#include <stdexcept>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Only a JSON boolean false counts as a refusal. A success of 0, or the text "false", is not one,
// and the readers then go on to the data.
bool refused(const Json &body) {
    const Json &success = jsonAt(body, "success");
    return success.is_boolean() && !success.get<bool>();
}

// The server's own message wins over our default.
QString refusalMessage(const Json &body, const QString &fallback) {
    return clipServerText(jsonOptText(body, "message").value_or(fallback));
}

} // namespace

QString DoctorPatientsRepository::_patientDetailEndpoint(std::int64_t patientId, bool isSecretary) {
    return isSecretary ? ApiEndpoints::secretaryPatient(patientId) : ApiEndpoints::doctorPatient(patientId);
}

// The order of the checks matters: a refusal has to be caught before the data is read, so that the
// user sees the server's reason instead of a list made from a refused answer.
QList<DoctorPatientSummary> DoctorPatientsRepository::readListResponse(const Json &body) {
    if (!body.is_object())
        throw AppException(u"استجابة غير صالحة من الخادم"_s);
    if (refused(body))
        throw AppException(refusalMessage(body, u"تعذر تحميل قائمة المرضى"_s));
    return readPatientSummaries(jsonAt(body, "data"));
}

DoctorPatientDetail DoctorPatientsRepository::readDetailResponse(const Json &body) {
    if (!body.is_object())
        throw AppException(u"استجابة غير صالحة من الخادم"_s);
    if (refused(body))
        throw AppException(refusalMessage(body, u"تعذر تحميل الملف"_s));
    const Json &data = jsonAt(body, "data");
    if (!data.is_object())
        throw AppException(u"استجابة غير صالحة"_s);
    return DoctorPatientDetail::fromJson(data);
}

// The two checks throw different types: missing data raises AppException with a text for the
// screen, a missing profile raises std::invalid_argument, which a handler for AppException does
// not catch.
DoctorPatientCreateResult DoctorPatientsRepository::readCreateResponse(const Json &body) {
    const Json &data = jsonAt(body, "data");
    if (!data.is_object())
        throw AppException(u"استجابة غير صالحة"_s);
    const Json &profile = jsonAt(data, "profile");
    if (!profile.is_object())
        throw std::invalid_argument("create patient: profile missing");
    DoctorPatientCreateResult result;
    result.profile = DoctorPatientProfile::fromJson(profile);
    result.initialPassword = jsonOptText(data, "initial_password");
    // The queue part is optional. Without it the patient still counts as created, and queueNumber
    // and queuedNow keep their defaults.
    const Json &queue = jsonAt(data, "queue");
    if (queue.is_object()) {
        result.queueNumber = parseDecimalInt(jsonTextForm(jsonAt(queue, "queue_number")));
        // The type is tested first because get<bool> throws on anything but a boolean.
        const Json &created = jsonAt(queue, "created");
        result.queuedNow = created.is_boolean() && created.get<bool>();
    }
    return result;
}

QCoro::Task<QList<DoctorPatientSummary>> DoctorPatientsRepository::listPatients(std::optional<QString> query,
                                                                                QString workflowScope,
                                                                                bool isSecretary) {
    const QString scope = workflowScope.trimmed();
    QueryParams params;
    // A blank scope falls back to "active", so "  " and "" ask for the same list; a blank search
    // text leaves q out of the request altogether.
    params.append({u"scope"_s, scope.isEmpty() ? u"active"_s : scope});
    const QString q = query.value_or(QString()).trimmed();
    if (!q.isEmpty())
        params.append({u"q"_s, q});
    ApiResponse response = co_await m_api.get(ApiEndpoints::patients(isSecretary), params);
    // This refers into response.body, so it may only be used before the body is moved into the
    // lambda below. With the limit at 2000, an answer of 1999 rows is converted right here.
    const Json &data = jsonAt(response.body, "data");
    if (data.is_array() && data.size() >= kConvertOffUiThreadFromRows) {
        // The body goes along and is freed on the worker as well. Named, not a temporary: GCC 12
        // destroys a temporary argument of a co_awaited call twice.
        auto read = [body = std::move(response.body)] { return readListResponse(body); };
        co_return co_await runOffUiThread(std::move(read));
    }
    co_return readListResponse(response.body);
}

QCoro::Task<DoctorPatientDetail> DoctorPatientsRepository::getPatient(std::int64_t patientId,
                                                                      bool isSecretary) {
    const ApiResponse response = co_await m_api.get(_patientDetailEndpoint(patientId, isSecretary));
    co_return readDetailResponse(response.body);
}

Json DoctorPatientsRepository::buildCreatePatientBody(const CreatePatientFields &f) {
    Json body = Json::object();
    // Name and phone are always in the body, as an empty text when absent and otherwise as given.
    // The optional fields below behave differently: absent or blank, their key is left out.
    body["name"] = f.name.value_or(QString()).toStdString();
    body["phone"] = f.phone.value_or(QString()).toStdString();
    const auto putTrimmed = [&body](const char *key, const std::optional<QString> &value) {
        if (!value)
            return;
        const QString t = value->trimmed();
        if (!t.isEmpty())
            body[key] = t.toStdString();
    };
    putTrimmed("email", f.email);
    // A password is taken exactly as typed: its spaces are part of it.
    if (f.password && !f.password->isEmpty())
        body["password"] = f.password->toStdString();
    // keys() pairs each JSON key with a member pointer, so a medical field added to that table is
    // sent without a change here.
    for (const auto &[key, member] : PatientMedicalFields::keys())
        putTrimmed(key, f.*member);
    return body;
}

QCoro::Task<DoctorPatientCreateResult>
DoctorPatientsRepository::createPatientWithBody(Json body, bool isSecretary, IdempotencyKey key) {
    // The body and key were taken by value, so they live in the coroutine's frame for as long as
    // the request is pending.
    const ApiResponse response = co_await m_api.post(ApiEndpoints::patients(isSecretary), body, key);
    co_return readCreateResponse(response.body);
}

} // namespace velmora
