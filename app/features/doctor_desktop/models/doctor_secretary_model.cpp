/*
 * Builds a secretary record from JSON field by field, so a flag sent as 1 or as the text "true"
 * reads as false, and an unparsable id becomes 0.
 */
#include "doctor_secretary_model.h"

namespace velmora {

namespace {

bool isTrue(const Json &value) {
    return value.is_boolean() && value.get<bool>();
}

} // namespace

DoctorSecretaryModel DoctorSecretaryModel::fromJson(const Json &json) {
    DoctorSecretaryModel m;
    const Json &id = jsonAt(json, "id");
    m.id = id.is_null() ? 0 : parseDecimalInt(jsonTextForm(id)).value_or(0);
    m.name = jsonText(json, "name");
    m.phone = jsonText(json, "phone");
    m.userActive = isTrue(jsonAt(json, "user_active"));
    m.linkActive = isTrue(jsonAt(json, "link_active"));
    return m;
}

} // namespace velmora
