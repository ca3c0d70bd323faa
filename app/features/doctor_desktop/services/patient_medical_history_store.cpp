/*
 * Keeps each patient's records in one JSON object that is read whole, changed and written back
 * whole on every addition. Keys are patient ids as decimal text, and values are arrays with the
 * latest addition first. Loading skips array elements that are not objects and sorts the rest by
 * creation time.
 */
#include "patient_medical_history_store.h"

#include "core/storage/storage_service.h"
#include "di/service_locator.h"

#include <algorithm>

namespace velmora {

Json PatientMedicalHistoryStore::_loadMap() const {
    const auto text = m_storage.getDesktopPatientMedicalHistoryJson();
    if (!text || text->isEmpty())
        return Json::object();
    auto parsed = parseJson(*text);
    // Anything but an object is damage: read as empty, replaced by the next save.
    if (!parsed || !parsed->is_object())
        return Json::object();
    return std::move(*parsed);
}

QCoro::Task<void> PatientMedicalHistoryStore::_saveMap(const Json &map) {
    co_await m_storage.setDesktopPatientMedicalHistoryJson(toJsonText(map));
}

QCoro::Task<void> PatientMedicalHistoryStore::addRecord(PatientMedicalRecordEntry record) {
    // Read, change and hand over without a wait in between, so overlapping calls keep every record.
    Json map = _loadMap();
    // JSON object keys are text, so patient 42 is stored under "42"; loadForPatient() has to build
    // the key the same way.
    const std::string key = std::to_string(record.patientId);
    Json records = Json::array();
    // The new record goes in first and counts toward the limit. With 120 stored, the new one and
    // the first 119 are kept and the last drops out.
    records.push_back(record.toJson());
    auto it = map.find(key);
    // A value that is not an array is ignored here and overwritten below, so damage to one
    // patient's entry does not block new records.
    if (it != map.end() && it->is_array()) {
        for (const Json &element : *it) {
            if (records.size() >= static_cast<std::size_t>(kMaxRecordsPerPatient))
                break;
            if (element.is_object())
                records.push_back(element);
        }
    }
    map[key] = std::move(records);
    co_await _saveMap(map);
}

QList<PatientMedicalRecordEntry> PatientMedicalHistoryStore::loadForPatient(std::int64_t patientId) const {
    QList<PatientMedicalRecordEntry> out;
    const Json map = _loadMap();
    auto it = map.find(std::to_string(patientId));
    if (it == map.end() || !it->is_array())
        return out;
    for (const Json &element : *it) {
        if (element.is_object())
            out.append(PatientMedicalRecordEntry::fromJson(element));
    }
    // The sort is stable, so records with equal times keep their stored order, the later addition
    // first.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return a.createdAt > b.createdAt; });
    return out;
}

PatientMedicalHistoryStore &PatientMedicalHistoryStore::ensureRegistered() {
    if (!sl().isRegistered<PatientMedicalHistoryStore>()) {
        // The factory runs on the first get(), so StorageService must be registered by then.
        sl().registerLazySingleton<PatientMedicalHistoryStore>(
            [] { return std::make_unique<PatientMedicalHistoryStore>(sl().get<StorageService>()); });
    }
    return sl().get<PatientMedicalHistoryStore>();
}

} // namespace velmora
