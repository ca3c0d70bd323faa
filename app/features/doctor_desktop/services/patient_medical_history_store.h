// The short local history of what the doctor wrote for each patient: one JSON document in the
// settings store, patient id -> records newest first, at most 120 per patient. Never sent anywhere.
#pragma once

#include "features/doctor_desktop/models/patient_medical_record_entry.h"

#include <QCoroTask>
#include <QList>

namespace velmora {

class StorageService;

class PatientMedicalHistoryStore {
  public:
    static constexpr int kMaxRecordsPerPatient = 120;

    explicit PatientMedicalHistoryStore(StorageService &storage) : m_storage(storage) {}

    // Settings store errors reach the caller.
    QCoro::Task<void> addRecord(PatientMedicalRecordEntry record);
    // Newest first by created_at.
    QList<PatientMedicalRecordEntry> loadForPatient(std::int64_t patientId) const;

    // Registers the store as a lazy singleton when the registry does not hold one yet.
    static PatientMedicalHistoryStore &ensureRegistered();

  private:
    Json _loadMap() const;
    QCoro::Task<void> _saveMap(const Json &map);

    StorageService &m_storage;
};

} // namespace velmora
