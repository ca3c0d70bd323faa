/*
 * Builds the signed-in user from JSON, with the doctor and patient parts read by their own types
 * when present as objects. A non-object root throws; gaps inside it get defaults or stay absent.
 */
#include "user_model.h"

#include "core/network/media_url_resolver.h"

#include <stdexcept>

namespace velmora {

DoctorInfo DoctorInfo::fromJson(const Json &json) {
    DoctorInfo d;
    d.id = _jsonInt(jsonAt(json, "id"));
    d.clinicName = jsonText(json, "clinic_name");
    return d;
}

PatientInfo PatientInfo::fromJson(const Json &json) {
    PatientInfo p;
    // Checked for null first so that a missing governorate stays absent instead of becoming a
    // number.
    const Json &gov = jsonAt(json, "governorate_id");
    if (!gov.is_null())
        p.governorateId = _jsonInt(gov);
    p.latitude = _jsonDouble(jsonAt(json, "latitude"));
    p.longitude = _jsonDouble(jsonAt(json, "longitude"));
    p.readMedicalFields(json);
    return p;
}

UserModel UserModel::fromJson(const Json &json) {
    if (!json.is_object())
        throw std::invalid_argument("user is not a JSON object");
    UserModel u;
    u.id = _jsonInt(jsonAt(json, "id"));
    u.name = jsonText(json, "name");
    u.phone = jsonText(json, "phone");
    u.email = jsonOptText(json, "email");
    u.role = jsonOptText(json, "role").value_or(QStringLiteral("patient"));
    // A blank address counts as no avatar and is not passed to the resolver.
    const auto avatar = jsonOptText(json, "avatar_url");
    if (avatar && !avatar->trimmed().isEmpty())
        u.avatarUrl = MediaUrlResolver::resolve(avatar);
    const Json &doctor = jsonAt(json, "doctor");
    if (doctor.is_object())
        u.doctor = DoctorInfo::fromJson(doctor);
    // Independent of the role: the doctor and patient parts may both be present.
    const Json &patient = jsonAt(json, "patient");
    if (patient.is_object())
        u.patient = PatientInfo::fromJson(patient);
    return u;
}

} // namespace velmora
