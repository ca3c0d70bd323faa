// The prescription screen without its widgets: the form's rules, the preview text, the banded sheet
// of the typed fields, and the road a save takes. One key per press: the online POST carries it, and
// when the server cannot be reached (refused, dropped, timed out) the outbox row takes it as its id,
// so a prescription the server did store before its answer was lost is not stored twice by the replay.
#pragma once

#include "core/network/idempotency_key.h"
#include "core/utils/async.h"
#include "core/utils/json.h"
#include "features/doctor_desktop/printing/velmora_pdf_builder.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

class DesktopOutboxStore;
class DesktopSyncStatusService;
class DoctorDesktopPrescriptionsRepository;

struct DesktopPrescriptionForm {
    QString patientName;
    QString visitReason;
    QString diagnosis;
    QString medications;

    // Patient name and at least one of diagnosis and medications (trimmed).
    bool complete() const;
    // The preview's body: the non-empty sections joined by an empty line, or the placeholder.
    QString previewText() const;
    // The trimmed patient name, or "اسم المريض" when empty.
    QString previewPatientName() const;
    // The request body: trimmed texts, the empty ones left out, no patient id.
    Json body() const;
    BandedPrescriptionContent bandedSheet(const DesktopClinicProfile &profile,
                                          const PrintTemplateModel &tmpl) const;
};

struct DesktopPrescriptionSaveOutcome {
    enum class Road {
        saved,                        // the server stored it
        queuedOffline,                // offline: in the outbox
        queuedAfterConnectionFailure, // the server could not be reached: in the outbox
        failed,
    };
    Road road = Road::failed;
    std::optional<std::int64_t> id; // when saved
    QString message;                // what the message bar says
    bool success() const { return road != Road::failed; }
};

class DesktopPrescriptionSaver {
  public:
    DesktopPrescriptionSaver(DoctorDesktopPrescriptionsRepository &repository, DesktopOutboxStore &outbox,
                             DesktopSyncStatusService &status);

    // Saves `body` under `key`, online when the status says so. Never throws; reads nothing of this
    // object after its first wait.
    QCoro::Task<DesktopPrescriptionSaveOutcome> save(Json body, IdempotencyKey key) const;

    // No server reached: the prescription goes to the outbox instead.
    static bool isOfflineFailure(const TaskFailure &failure);
    // A server refusal in the user's words; any other failure in its text form.
    static QString failureMessage(const TaskFailure &failure);

  private:
    struct Context {
        DoctorDesktopPrescriptionsRepository *repository;
        DesktopOutboxStore *outbox;
        DesktopSyncStatusService *status;
    };
    Context m_context;
};

} // namespace velmora
