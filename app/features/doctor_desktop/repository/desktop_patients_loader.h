// Where the patients page gets what it shows: the server when online, the saved copy when offline or
// when the server fails in a way that allows it, and the registrations still waiting in the outbox on
// top. The page keeps only its widgets, its guard, its generation counter and the rendering.
#pragma once

#include "core/models/desktop_clinic_profile.h"
#include "core/models/print_template_model.h"
#include "features/doctor_desktop/models/doctor_patient_models.h"
#include "features/doctor_desktop/models/patient_medical_record_entry.h"
#include "features/doctor_desktop/printing/patient_doc_kind.h"
#include "features/doctor_desktop/repository/doctor_patients_cache.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class DesktopClinicProfileStore;
class DesktopOfflineSnapshotStore;
class DesktopOutboxStore;
class DesktopSyncStatusService;
class DoctorPatientsRepository;
class PatientMedicalHistoryStore;
class PrintTemplateStore;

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
    // The saved history of a server patient (historyForPatient); empty for a pending registration.
    QList<PatientMedicalRecordEntry> history;
};

// What the document actions of the page start from: the templates (never empty) and the clinic header.
struct DesktopDocumentSetup {
    QList<PrintTemplateModel> templates;
    DesktopClinicProfile profile;
};

// The local stores behind the saved history and the document actions; any may be null (no history,
// no local database, the defaults).
struct DesktopPatientsLocalStores {
    PatientMedicalHistoryStore *history = nullptr;
    DesktopOfflineSnapshotStore *snapshots = nullptr;
    PrintTemplateStore *templates = nullptr;
    DesktopClinicProfileStore *profiles = nullptr;
};

class DesktopPatientsLoader : public std::enable_shared_from_this<DesktopPatientsLoader> {
  public:
    // Asked after every wait; false drops the load (the page is gone, or a newer load or another
    // selection replaced this one) and nothing is returned.
    using StillWanted = std::function<bool()>;

    // `outbox` and `snapshots` may be null (no local database).
    static std::shared_ptr<DesktopPatientsLoader>
    create(DoctorPatientsRepository &repository, DesktopSyncStatusService &status, DesktopOutboxStore *outbox,
           DoctorPatientsCache cache, bool isSecretary, DesktopPatientsLocalStores local = {});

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

    // The saved history of a server patient, newest first, with what was saved under the provisional
    // ids of its registration while that waited in the outbox. Never throws: an unreadable id map
    // gives the patient's own records.
    QCoro::Task<QList<PatientMedicalRecordEntry>> historyForPatient(std::int64_t patientId);

    // The templates (the built-in default when none is stored) and the clinic profile for `user`.
    DesktopDocumentSetup loadDocumentSetup(const UserModel &user) const;
    // The template a document of `kind` starts with: the assigned one when loaded, else the first.
    PrintTemplateModel preselectedTemplate(PatientDocKind kind,
                                           const QList<PrintTemplateModel> &templates) const;

    // A pending registration as a list row; nothing when the outbox row does not qualify (no id, no
    // body, blank name or phone).
    static std::optional<DoctorPatientSummary> summaryFromOutboxRow(const Json &row);
    // A pending registration as a patient file.
    static DoctorPatientDetail detailFromCreatePatientOutbox(const Json &row);

  private:
    DesktopPatientsLoader(DoctorPatientsRepository &repository, DesktopSyncStatusService &status,
                          DesktopOutboxStore *outbox, DoctorPatientsCache cache, bool isSecretary,
                          DesktopPatientsLocalStores local);
    QCoro::Task<std::optional<DesktopPatientsList>>
    _cachedListOrError(std::optional<QList<DoctorPatientSummary>> cached, QString searchText,
                       QString errorWhenEmpty, StillWanted stillWanted);

    DoctorPatientsRepository &m_repository;
    DesktopSyncStatusService &m_status;
    DesktopOutboxStore *m_outbox;
    DoctorPatientsCache m_cache;
    bool m_isSecretary;
    DesktopPatientsLocalStores m_local;
};

} // namespace velmora
