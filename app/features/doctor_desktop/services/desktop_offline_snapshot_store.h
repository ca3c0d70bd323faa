// Cached server data in the `sync_kv` table: patients list and files, today's queue per user and
// the sync worker's map from provisional to server patient ids.
#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

class DesktopLocalDatabase;
class DesktopSyncStatusService;

namespace DesktopSnapshotKeys {
inline const QString patientsList = QStringLiteral("sync_patients_list_v1");
inline const QString patientDetails = QStringLiteral("sync_patient_details_v1");
inline const QString offlinePatientIdMap = QStringLiteral("offline_patient_id_map_v1");
} // namespace DesktopSnapshotKeys

class DesktopOfflineSnapshotStore {
  public:
    explicit DesktopOfflineSnapshotStore(DesktopLocalDatabase &database);

    // Insert or replace; an empty key does nothing. Database errors reach the caller.
    QCoro::Task<void> put(QString key, QString payload);
    // Absent for an empty key, a missing row or an empty payload. Database errors reach the caller.
    QCoro::Task<std::optional<QString>> get(QString key);

    // sync_queue_today_<userId>_<true|false>
    static QString queueTodayKey(std::int64_t userId, bool isSecretary);
    // <userId>_<true|false>
    static QString accountKey(std::int64_t userId, bool isSecretary);

  private:
    QCoro::Task<void> _afterBackgroundWrite();

    DesktopLocalDatabase &m_database;
    // The large write running on a worker thread, if any; every later call waits for it.
    QFuture<void> m_backgroundWrite;
    bool m_locked = false; // the store's lock; critical sections never suspend
};

// Puts a registration still in the outbox into today's queue snapshot as a waiting row, then asks
// for a queue refresh. Idempotent per outbox row id; never throws. Takes the stores from the
// service registry (nothing happens when they are not registered).
QCoro::Task<void> appendLocalPendingPatientToQueueSnapshot(std::int64_t userId, QString outboxId,
                                                           bool isSecretary, QString name, QString phone);
// The same with explicit collaborators (status may be null).
QCoro::Task<void> appendLocalPendingPatientToQueueSnapshot(DesktopOfflineSnapshotStore *store,
                                                           DesktopSyncStatusService *status,
                                                           std::int64_t userId, QString outboxId,
                                                           bool isSecretary, QString name, QString phone);

} // namespace velmora
