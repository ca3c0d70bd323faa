/*
 * Carries the doctor's clinic settings and daily figures between the API client and typed values.
 * Both reads await a GET and hand the body to a static reader, which throws when the body is not
 * an object; single fields inside are read leniently and fall back to defaults. Both writes create
 * one idempotency key per call. The repository holds just a reference to the API client, which
 * must outlive it and its running tasks.
 */
#include "doctor_repository.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"

#include <limits>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

std::optional<QString> optText(const Json &data, const char *key) {
    return jsonOptText(data, key);
}

// Integers are taken directly, anything else but null goes through its text form, so a value that
// does not parse as a whole number gives 15. There is no check for a sensible length: 0 or a
// negative number is returned as it came.
int readDuration(const Json &value) {
    if (value.is_number_integer()) {
        // Compared in 64 bits before narrowing: 3000000000 does not fit a 32-bit int and becomes
        // 15 instead of a wrapped number.
        const std::int64_t v = _jsonInt(value);
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return int(v);
        return DoctorRepository::kDefaultAppointmentDuration;
    }
    if (value.is_null() || value.is_discarded())
        return DoctorRepository::kDefaultAppointmentDuration;
    bool ok = false;
    const int parsed = jsonTextForm(value).trimmed().toInt(&ok);
    return ok ? parsed : DoctorRepository::kDefaultAppointmentDuration;
}

} // namespace

DoctorProfileData DoctorProfileData::fromJson(const Json &data) {
    DoctorProfileData out;
    const Json &available = jsonAt(data, "is_available");
    // The type test must come first, because get<bool>() throws on another type; 1 or "true"
    // therefore reads as not available.
    out.available = available.is_boolean() && available.get<bool>();
    out.clinicAddress = optText(data, "clinic_address");
    out.clinicPhone = optText(data, "clinic_phone");
    out.appointmentDuration = readDuration(jsonAt(data, "appointment_duration"));
    const Json &hours = jsonAt(data, "working_hours");
    // Anything but an object leaves the field unset, so callers can tell missing hours from an
    // empty object.
    if (hours.is_object())
        out.workingHours = hours;
    return out;
}

DoctorProfileData DoctorRepository::readProfile(const Json &body) {
    if (!body.is_object())
        throw AppException(u"استجابة غير صالحة من الخادم"_s);
    const Json &data = jsonAt(body, "data");
    if (!data.is_object())
        throw AppException(u"لا توجد بيانات ملف في الاستجابة"_s);
    return DoctorProfileData::fromJson(data);
}

QCoro::Task<DoctorProfileData> DoctorRepository::getDoctorProfile() {
    const ApiResponse response = co_await m_api.get(ApiEndpoints::doctorProfile);
    co_return readProfile(response.body);
}

QCoro::Task<void> DoctorRepository::updateDoctorProfile(int appointmentDuration, Json workingHours) {
    Json body = Json::object();
    body["appointment_duration"] = appointmentDuration;
    body["working_hours"] = std::move(workingHours);
    // One call is one press of the save button.
    const IdempotencyKey key = IdempotencyKey::create();
    const std::optional<Json> payload = std::move(body);
    co_await m_api.put(ApiEndpoints::doctorProfile, payload, key);
}

QCoro::Task<std::optional<bool>> DoctorRepository::toggleAvailability() {
    // The server flips whatever the switch asked, so Qt's own re-send after a lost answer would flip
    // it back: one key per press makes the second arrival a replay.
    const IdempotencyKey key = IdempotencyKey::create();
    const std::optional<Json> noBody;
    const ApiResponse response = co_await m_api.post(ApiEndpoints::doctorToggleAvailability, noBody, key);
    // The flag is read from the answer and not worked out locally; nullopt means the call returned
    // but the new position is unknown.
    const Json &value = jsonAt(jsonAt(response.body, "data"), "is_available");
    if (value.is_boolean())
        co_return value.get<bool>();
    co_return std::nullopt;
}

DoctorDashboardCounts DoctorRepository::readDashboard(const Json &body) {
    if (!body.is_object())
        throw AppException(u"استجابة غير صالحة من الخادم"_s);
    const Json &data = jsonAt(body, "data");
    DoctorDashboardCounts out;
    // All four keys are inserted whatever arrives, so a "data" that is a list still yields four
    // entries of 0.
    for (const char *key : {"today_scheduled", "pending_approval", "approved_upcoming", "finished_today"})
        out.insert(QString::fromLatin1(key), data.is_object() ? _jsonInt(jsonAt(data, key)) : 0);
    return out;
}

QCoro::Task<DoctorDashboardCounts> DoctorRepository::fetchDoctorDashboard() {
    const ApiResponse response = co_await m_api.get(ApiEndpoints::doctorDashboard);
    co_return readDashboard(response.body);
}

} // namespace velmora
