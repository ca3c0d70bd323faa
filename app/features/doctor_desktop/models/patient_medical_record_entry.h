// One saved history record of a patient, kept on this computer only.
#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>

namespace velmora {

struct PatientMedicalRecordEntry {
    QString id;
    std::int64_t patientId = 0;
    QString docType;
    QString createdAt; // local timestamp text
    QString diagnosis;
    QString treatment;
    QString context;

    // Reading never fails; `json` that is not an object gives an empty record.
    static PatientMedicalRecordEntry fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const PatientMedicalRecordEntry &) const = default;
};

} // namespace velmora
