// The patients screen's two offline caches (the list and the patient files) of one account. Each
// document is kept twice: as a text in the settings store and as a snapshot in the local database;
// reads prefer the snapshot. Nothing here ever raises: a failed save keeps the previous document, a
// failed read gives nothing.
#pragma once

#include "features/doctor_desktop/models/doctor_patient_models.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace velmora {

class StorageService;
class DesktopOfflineSnapshotStore;

class DoctorPatientsCache {
  public:
    static constexpr int kMaxDetailEntries = 30;

    // `snapshots` may be null (no local database): the settings store alone then holds the caches.
    DoctorPatientsCache(StorageService &storage, DesktopOfflineSnapshotStore *snapshots, std::int64_t userId,
                        bool isSecretary);

    // <user id>_<true|false>
    QString accountKey() const;
    // The list document belongs to one scope as well: <account key>_<scope>.
    QString listAccount(const QString &scope) const;

    // After a successful list fetch, with the list exactly as the server returned it.
    QCoro::Task<void> savePatientsCacheAfterSuccess(QString scope, QString searchText,
                                                    QList<DoctorPatientSummary> list);
    QCoro::Task<std::optional<QList<DoctorPatientSummary>>>
    readPatientsCacheForCurrentQuery(QString scope, QString searchText);
    QCoro::Task<void> savePatientDetailCache(std::int64_t patientId, DoctorPatientDetail detail);
    QCoro::Task<std::optional<DoctorPatientDetail>> readPatientDetailCache(std::int64_t patientId);

    // The list search rule: the name, lower-cased, contains the lower-cased text, or the phone
    // contains the text as typed. `trimmedQuery` must already be trimmed and not empty.
    static bool matchesSearch(const QString &name, const QString &phone, const QString &trimmedQuery);

  private:
    QCoro::Task<std::optional<QString>> _readDocumentText(QString snapshotKey,
                                                          std::optional<QString> settingsText);

    StorageService &m_storage;
    DesktopOfflineSnapshotStore *m_snapshots;
    std::int64_t m_userId;
    bool m_isSecretary;
};

} // namespace velmora
