// Where the patients page gets what it shows: the server when online, the saved copy when offline or
// when the server fails in a way that allows it, and the registrations still waiting in the outbox on
// top. The page keeps only its widgets, its guard, its generation counter and the rendering.
#pragma once

#include "features/doctor_desktop/models/doctor_patient_models.h"
#include "features/doctor_desktop/repository/doctor_patients_cache.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class DesktopOutboxStore;
class DesktopSyncStatusService;
class DoctorPatientsRepository;

// A list as it is to be shown: rows (pending registrations first), or an error text.
struct DesktopPatientsList {
    QList<DoctorPatientSummary> rows;
    bool fromCache = false;
    std::optional<QString> error; // set: no rows
};

// A patient file as it is to be shown: a detail, or an error text.
struct DesktopPatientFile {
    std::optional<DoctorPatientDetail> detail;
    bool fromCache = false;
    std::optional<QString> error;
    // A pending registration's last sync error, when its row failed.
    std::optional<QString> registrationLastError;
};

class DesktopPatientsLoader : public std::enable_shared_from_this<DesktopPatientsLoader> {
  public:
    // Asked after every wait; false drops the load (the page is gone, or a newer load or another
    // selection replaced this one) and nothing is returned.
    using StillWanted = std::function<bool()>;

    // `outbox` and `snapshots` may be null (no local database).
    static std::shared_ptr<DesktopPatientsLoader> create(DoctorPatientsRepository &repository,
                                                         DesktopSyncStatusService &status,
                                                         DesktopOutboxStore *outbox,
                                                         DoctorPatientsCache cache, bool isSecretary);

    // None of these throws. Each keeps the loader alive until it ends.
    QCoro::Task<std::optional<DesktopPatientsList>> loadList(QString scope, QString searchText,
                                                             StillWanted stillWanted);
    QCoro::Task<std::optional<DesktopPatientFile>> loadDetail(std::int64_t patientId,
                                                              StillWanted stillWanted);
    QCoro::Task<std::optional<DesktopPatientFile>> loadPendingDetail(QString outboxId,
                                                                     StillWanted stillWanted);

    // Pending registrations matching `searchText` first (unless the list already holds their phone),
    // then `list`. Any failure gives `list` unchanged.
    QCoro::Task<QList<DoctorPatientSummary>> mergeLocalPendingCreates(QList<DoctorPatientSummary> list,
                                                                      QString searchText);

    // A pending registration as a list row; nothing when the outbox row does not qualify (no id, no
    // body, blank name or phone).
    static std::optional<DoctorPatientSummary> summaryFromOutboxRow(const Json &row);
    // A pending registration as a patient file.
    static DoctorPatientDetail detailFromCreatePatientOutbox(const Json &row);

  private:
    DesktopPatientsLoader(DoctorPatientsRepository &repository, DesktopSyncStatusService &status,
                          DesktopOutboxStore *outbox, DoctorPatientsCache cache, bool isSecretary);
    QCoro::Task<std::optional<DesktopPatientsList>>
    _cachedListOrError(std::optional<QList<DoctorPatientSummary>> cached, QString searchText,
                       QString errorWhenEmpty, StillWanted stillWanted);

    DoctorPatientsRepository &m_repository;
    DesktopSyncStatusService &m_status;
    DesktopOutboxStore *m_outbox;
    DoctorPatientsCache m_cache;
    bool m_isSecretary;
};

} // namespace velmora
