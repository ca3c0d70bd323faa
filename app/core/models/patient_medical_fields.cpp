/*
 * Ties each medical JSON key to its member in one table, so reading is a single loop over it.
 */
#include "patient_medical_fields.h"

namespace velmora {

const std::array<std::pair<const char *, PatientMedicalFields::Member>, 7> &PatientMedicalFields::keys() {
    // A new field needs a row here and a larger array size in both declarations.
    static const std::array<std::pair<const char *, Member>, 7> all{{
        {"date_of_birth", &PatientMedicalFields::dateOfBirth},
        {"gender", &PatientMedicalFields::gender},
        {"blood_type", &PatientMedicalFields::bloodType},
        {"allergies", &PatientMedicalFields::allergies},
        {"chronic_diseases", &PatientMedicalFields::chronicDiseases},
        {"emergency_contact", &PatientMedicalFields::emergencyContact},
        {"emergency_phone", &PatientMedicalFields::emergencyPhone},
    }};
    return all;
}

// Overwrites all the members, so a missing key clears an earlier value.
void PatientMedicalFields::readMedicalFields(const Json &object) {
    for (const auto &[key, member] : keys())
        this->*member = jsonOptText(object, key);
}

} // namespace velmora
