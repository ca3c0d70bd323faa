// Saving a patient document to the record: for a prescription the prescription itself (server or
// outbox), the patient's queue entry moved to done or referred, and the local history entry. The
// patient document dialog keeps only its widgets and shows what a save reports.
//
// A save is one user action with one key: the online prescription carries it as `Idempotency-Key`
// and, when the server cannot be reached, the outbox row takes it as its id. The steps that completed
// are remembered for the same content, so a retry after a failed step redoes only the rest and never
// posts the prescription twice.
#pragma once

#include "core/models/user_model.h"
#include "core/network/idempotency_key.h"
#include "features/doctor_desktop/models/doctor_patient_models.h"
#include "features/doctor_desktop/printing/patient_doc_kind.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace velmora {

class ApiClient;
class DesktopOutboxStore;
class DesktopSyncStatusService;
class DoctorDesktopPrescriptionsRepository;
class PatientMedicalHistoryStore;

// What a document says in the record (each trimmed by the saver): for a prescription the visit
// reason, the diagnosis and the medications.
struct PatientDocumentRecord {
    QString context;
    QString diagnosis;
    QString treatment;
    bool operator==(const PatientDocumentRecord &) const = default;
};

struct PatientDocumentSaveReport {
    enum class Result {
        nothingToSave, // no text in any of the three
        busy,          // a save is already running: nothing happens, nothing is shown
        alreadySaved,  // the same content was saved before
        saved,
        failed, // nothing more is remembered than the steps that completed
    };
    Result result = Result::busy;
    QString message; // empty for busy
};

class DesktopPatientDocumentSaver : public std::enable_shared_from_this<DesktopPatientDocumentSaver> {
  public:
    struct Services {
        DoctorDesktopPrescriptionsRepository &prescriptions;
        DesktopOutboxStore &outbox;
        DesktopSyncStatusService &status;
        PatientMedicalHistoryStore &history;
        ApiClient &api;
    };

    // The history entry records the kind's document label as its type. `queueEntryId`, when above
    // 0, is today's entry of the patient, moved to done (prescription) or referred (referrals).
    static std::shared_ptr<DesktopPatientDocumentSaver> create(Services services, UserModel user,
                                                               DoctorPatientProfile patient,
                                                               PatientDocKind kind,
                                                               std::optional<std::int64_t> queueEntryId);

    static bool canSave(const PatientDocumentRecord &record);
    // The kind's name and the trimmed three as a JSON array: no two different documents share one.
    static QString signature(PatientDocKind kind, const PatientDocumentRecord &record);
    static QString kindName(PatientDocKind kind);

    // Never throws. Keeps the saver alive until it ends.
    QCoro::Task<PatientDocumentSaveReport> saveHistoryRecord(PatientDocumentRecord record);

    bool isSaving() const { return m_saving; }
    const std::optional<QString> &lastSavedSignature() const { return m_lastSavedSignature; }
    // A document reopened from the record: its content counts as saved.
    void markSaved(const PatientDocumentRecord &record);

  private:
    DesktopPatientDocumentSaver(Services services, UserModel user, DoctorPatientProfile patient,
                                PatientDocKind kind, std::optional<std::int64_t> queueEntryId);
    // The note of the server step; server refusals and any other failure propagate.
    QCoro::Task<std::optional<QString>> _syncWindowsPrescriptionCloud(PatientDocumentRecord record,
                                                                      IdempotencyKey key);
    QCoro::Task<std::optional<QString>> _serverStep(PatientDocumentRecord record);
    // True when the entry moved (or there is none to move).
    QCoro::Task<bool> _queueStep();
    QCoro::Task<void> _historyStep(PatientDocumentRecord record);

    // The steps of the save in progress that completed, for the content of `signature`.
    struct Progress {
        QString signature;
        std::optional<IdempotencyKey> prescriptionKey;
        bool serverDone = false;
        std::optional<QString> serverNote;
        bool queueDone = false;
        std::optional<IdempotencyKey> queueKey;
    };

    Services m_services;
    UserModel m_user;
    DoctorPatientProfile m_patient;
    PatientDocKind m_kind;
    std::optional<std::int64_t> m_queueEntryId;
    bool m_saving = false;
    std::optional<QString> m_lastSavedSignature;
    std::optional<Progress> m_progress;
};

} // namespace velmora
