// What the patient document dialog writes: its fields per kind, the record they make, the live
// preview text, the ready-made phrases and the doctor's own medication lines. Widget-free.
#pragma once

#include "desktop_patient_document_saver.h"
#include "features/doctor_desktop/models/patient_medical_record_entry.h"
#include "features/doctor_desktop/printing/patient_doc_kind.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace velmora {

class StorageService;

// The eight document fields of the dialog (the patient line included).
enum class PatientDocField {
    patientLine,
    visitReason,
    diagnosis,
    medications,
    examination,
    details,
    imagingType,
    medicalReason,
};

struct PatientDocumentFields {
    QString patientLine;
    QString visitReason;
    QString diagnosis;
    QString medications;
    QString examination;
    QString details;
    QString imagingType;
    QString medicalReason;

    QString &operator[](PatientDocField field);
    const QString &operator[](PatientDocField field) const;
};

struct PatientDocPhraseGroup {
    QString title;
    PatientDocField target;
    QStringList phrases;
};

// The patient's name, " — " and the phone.
QString patientDocumentLine(const DoctorPatientProfile &patient);
// The record triple of the kind (context, diagnosis, treatment), trimmed.
PatientDocumentRecord patientDocumentRecord(PatientDocKind kind, const PatientDocumentFields &fields);
// The fields a saved record reopens with (the record triple read back into the kind's fields).
PatientDocumentFields patientDocumentFieldsFromRecord(PatientDocKind kind,
                                                      const PatientMedicalRecordEntry &record);
// The kind of a saved record, by its document type; absent for a type no kind has.
std::optional<PatientDocKind> patientDocKindOfRecord(const PatientMedicalRecordEntry &record);
// The field the free line and "+" append to.
PatientDocField patientDocPrimaryField(PatientDocKind kind);
QList<PatientDocPhraseGroup> patientDocPhraseGroups(PatientDocKind kind);

// `field` with `line` appended on a line of its own; absent when nothing changes (a blank line, or one
// the field already holds, blank lines ignored).
std::optional<QString> appendLineToField(const QString &field, const QString &line);
// The preview body, or empty when no field has text.
QString patientDocumentPreviewContent(PatientDocKind kind, const PatientDocumentFields &fields);
// Years from the date of birth (year-month-day) to `today`, followed by " سنة"; "—" without one.
QString patientDocumentAge(const std::optional<QString> &dateOfBirth, const QDate &today);

// The doctor's own medication lines under `desktop_rx_quick_meds_v1`, one list per user.
class DesktopMedicationPresets {
  public:
    static QStringList builtInLines();

    DesktopMedicationPresets(StorageService &storage, std::int64_t userId)
        : m_storage(storage), m_userId(userId) {}
    // Never fails: anything unreadable gives an empty list.
    QStringList load() const;
    // Writes this user's list; the other users' lists stay. Write errors reach the caller.
    QCoro::Task<void> save(QStringList presets);
    // The chips: this user's lines, then the built-in ones, each distinct line once.
    static QStringList chips(const QStringList &presets);

  private:
    std::string userKey() const;
    StorageService &m_storage;
    std::int64_t m_userId;
};

} // namespace velmora
