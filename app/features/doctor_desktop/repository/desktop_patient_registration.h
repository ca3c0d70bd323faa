// The rules of the registration form and the road a registration takes: on the server when online;
// in the outbox (and today's queue snapshot) when offline or when the server cannot be reached. One
// idempotency key per press serves the online attempt and, when it falls back, the outbox row, so a
// registration the server did apply is never applied twice by the replay.
#pragma once

#include "core/network/idempotency_key.h"
#include "core/utils/async.h"
#include "features/doctor_desktop/models/doctor_patient_models.h"

#include <QCoroTask>
#include <QDate>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace velmora {

class DesktopSyncStatusService;
class DoctorPatientsRepository;

// What the form's three checked fields get as their validation line; absent when valid.
struct DesktopRegistrationErrors {
    std::optional<QString> name;
    std::optional<QString> phone;
    std::optional<QString> email;
    bool ok() const { return !name && !phone && !email; }
};

// How a press of the save button ended.
struct DesktopRegistrationOutcome {
    enum class Road {
        created,                      // the server registered the patient
        queuedOffline,                // offline: waiting in the outbox
        queuedAfterConnectionFailure, // the server could not be reached: waiting in the outbox
        connectionFailureNotQueued,   // could not be reached, and the outbox refused it too
        failed,                       // the server (or the outbox) refused
    };
    Road road = Road::failed;
    std::optional<DoctorPatientCreateResult> created;
    // The user's line for every road but `created` and `connectionFailureNotQueued`.
    QString message;
};

class DesktopPatientRegistration {
  public:
    static constexpr int kPasswordLength = 10;
    // Upper case without O, lower case without l and o, digits 2 to 9: nothing that reads alike.
    static inline const QString kPasswordAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789");

    DesktopPatientRegistration(DoctorPatientsRepository &repository, DesktopSyncStatusService &status,
                               std::int64_t userId, bool isSecretary);

    // Registers `body` (built by buildCreatePatientBody). Never throws. Reads nothing of this object
    // after its first wait, so the owner may go away meanwhile.
    QCoro::Task<DesktopRegistrationOutcome> submit(Json body, IdempotencyKey key) const;

    // Form rules.
    static DesktopRegistrationErrors validate(const QString &name, const QString &phone,
                                              const QString &email);
    static QString newPassword();
    static int passwordStrength(const QString &password);
    static QString passwordStrengthLabel(int score);
    static QString toggleQuickChoice(const QString &text, const QString &choice);
    static bool isQuickChoiceSelected(const QString &text, const QString &choice);
    static int ageOn(const QDate &birth, const QDate &today);
    static const QStringList &allergyChoices();
    static const QStringList &chronicDiseaseChoices();

    // The online attempt failed in a way that means "no server reached": the registration is queued.
    static bool isLikelyOfflineError(const TaskFailure &failure);
    // The printable form of a failure; a server-call failure names its status code.
    static QString printableError(const TaskFailure &failure);
    // The line after a server registration: the queue number given or already held, if any.
    static std::optional<QString> queueText(const DoctorPatientCreateResult &result);

  private:
    struct Context {
        DoctorPatientsRepository *repository;
        DesktopSyncStatusService *status;
        std::int64_t userId;
        bool isSecretary;
    };
    static QCoro::Task<void> _queue(Context context, Json body, IdempotencyKey key);
    static QString _failureMessage(const TaskFailure &failure);

    Context m_context;
};

} // namespace velmora
