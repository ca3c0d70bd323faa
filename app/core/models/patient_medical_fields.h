// The seven medical texts of a patient, as every record that carries them reads and writes them:
// the patient part of a signed-in user, the clinic's patient record and the registration form.
#pragma once

#include "core/utils/json.h"

#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace velmora {

struct PatientMedicalFields {
    std::optional<QString> dateOfBirth;
    std::optional<QString> gender;
    std::optional<QString> bloodType;
    std::optional<QString> allergies;
    std::optional<QString> chronicDiseases;
    std::optional<QString> emergencyContact;
    std::optional<QString> emergencyPhone;

    using Member = std::optional<QString> PatientMedicalFields::*;
    // The JSON keys with their members, in the order the records write them.
    static const std::array<std::pair<const char *, Member>, 7> &keys();

    // Each text in its text form, absent when missing or null.
    void readMedicalFields(const Json &object);

    bool operator==(const PatientMedicalFields &) const = default;
};

} // namespace velmora
