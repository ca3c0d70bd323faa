/*
 * Maps a history record to and from JSON under the same seven keys, so a stored record reads back
 * with its own values.
 */
#include "patient_medical_record_entry.h"

namespace velmora {

PatientMedicalRecordEntry PatientMedicalRecordEntry::fromJson(const Json &json) {
    PatientMedicalRecordEntry e;
    e.id = jsonText(json, "id");
    // Goes through the text form, so 42 and "42" both give 42; text that is no decimal integer
    // gives 0.
    e.patientId = parseDecimalInt(jsonTextForm(jsonAt(json, "patient_id"))).value_or(0);
    e.docType = jsonText(json, "doc_type");
    e.createdAt = jsonText(json, "created_at");
    e.diagnosis = jsonText(json, "diagnosis");
    e.treatment = jsonText(json, "treatment");
    e.context = jsonText(json, "context");
    return e;
}

Json PatientMedicalRecordEntry::toJson() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    // The one field written as a number; fromJson takes either form.
    out["patient_id"] = patientId;
    out["doc_type"] = docType.toStdString();
    out["created_at"] = createdAt.toStdString();
    out["diagnosis"] = diagnosis.toStdString();
    out["treatment"] = treatment.toStdString();
    out["context"] = context.toStdString();
    return out;
}

} // namespace velmora
