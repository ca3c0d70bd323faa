// Patient records exchanged with the clinic server. Every record reads tolerantly (missing keys, wrong
// types and numbers sent as text never abort a list) and writes back to the same JSON shape, so a
// record stored in a cache reads back unchanged.
#pragma once

#include "core/models/patient_medical_fields.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

// The clinical part of a patient (the `patient` object).
struct DoctorPatientMedical : PatientMedicalFields {
    std::int64_t id = 0;

    // Throws std::invalid_argument when `json` is not an object.
    static DoctorPatientMedical fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const DoctorPatientMedical &) const = default;
};

// One row of the patients list. The three pending_* fields mark a registration still waiting in
// the outbox; the server never sends them.
struct DoctorPatientSummary {
    std::int64_t id = 0;
    QString name;
    QString phone;
    std::optional<QString> email;
    std::optional<QString> avatarUrl;
    std::int64_t appointmentsCount = 0;
    std::int64_t queueEntriesCount = 0;
    std::int64_t prescriptionsCount = 0;
    std::int64_t visitsCount = 0;
    std::optional<QString> lastInteractionAt;
    std::optional<QString> queueStatusToday;
    std::optional<std::int64_t> queueIdToday;
    std::optional<std::int64_t> queueNumberToday;
    std::optional<QString> workflowLabel;
    bool inActiveWorkflow = false;
    std::optional<DoctorPatientMedical> patient;
    std::optional<QString> pendingOutboxId;
    bool pendingSyncFailed = false;
    std::optional<QString> pendingSyncLastError;

    bool isPending() const { return pendingOutboxId.has_value(); }

    static DoctorPatientSummary fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const DoctorPatientSummary &) const = default;
};

// A patient's account as returned by the detail and create endpoints.
struct DoctorPatientProfile {
    std::int64_t id = 0;
    QString name;
    QString phone;
    std::optional<QString> email;
    std::optional<QString> avatarUrl;
    bool isActive = false;
    std::optional<DoctorPatientMedical> patient;

    static DoctorPatientProfile fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const DoctorPatientProfile &) const = default;
};

// One of the patient's recent appointments.
struct DoctorPatientAppointmentRow {
    std::int64_t id = 0;
    std::optional<QString> appointmentDate;
    std::optional<QString> appointmentTime;
    QString status;
    std::optional<QString> reason;

    static DoctorPatientAppointmentRow fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const DoctorPatientAppointmentRow &) const = default;
};

// The patient file of the detail panel. Reading fails without a `profile` object.
struct DoctorPatientDetail {
    DoctorPatientProfile profile;
    QList<DoctorPatientAppointmentRow> recentAppointments;
    std::int64_t prescriptionsCount = 0;
    std::int64_t visitsCount = 0;
    std::optional<std::int64_t> todayQueueId;
    std::optional<QString> todayQueueStatus;

    static DoctorPatientDetail fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const DoctorPatientDetail &) const = default;
};

// What the server answers to a registration.
struct DoctorPatientCreateResult {
    std::optional<QString> initialPassword;
    DoctorPatientProfile profile;
    std::optional<std::int64_t> queueNumber;
    bool queuedNow = false;

    bool operator==(const DoctorPatientCreateResult &) const = default;
};

// Reads every object element of `list` as a summary; other elements and rows that fail to read are
// dropped, the rest keep their order. A value that is not an array gives an empty list.
QList<DoctorPatientSummary> readPatientSummaries(const Json &list);
Json patientSummariesToJson(const QList<DoctorPatientSummary> &rows);

} // namespace velmora
