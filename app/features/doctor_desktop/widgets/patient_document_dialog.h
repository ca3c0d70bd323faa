// The patient document dialog: one prescription or referral for a known patient, with ready-made
// phrases, the doctor's own medication lines, a live preview, an A5 print and the save to the record
// (the saving itself is DesktopPatientDocumentSaver's). Opened with QDialog::open(), so a test drives
// it while it is shown.
#pragma once

#include "core/models/print_template_model.h"
#include "core/models/user_model.h"
#include "features/doctor_desktop/models/doctor_patient_models.h"
#include "features/doctor_desktop/models/patient_medical_record_entry.h"
#include "features/doctor_desktop/repository/patient_document_content.h"

#include <QCoroTask>
#include <QDialog>
#include <QMap>
#include <QTimer>

#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace velmora {

class DesktopClinicProfileStore;
class DesktopPatientDocumentSaver;
class ProgressButton;
class VelmoraPrintPreview;

class DesktopPatientDocumentDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kRedrawDelayMs = 280;

    // `reopened`: a saved record whose content fills the fields and counts as saved.
    DesktopPatientDocumentDialog(PatientDocKind kind, DoctorPatientProfile patient,
                                 PrintTemplateModel printTemplate, std::optional<std::int64_t> queueEntryId,
                                 UserModel user,
                                 std::optional<PatientMedicalRecordEntry> reopened = std::nullopt,
                                 QWidget *parent = nullptr);
    ~DesktopPatientDocumentDialog() override;

    PatientDocKind kind() const { return m_kind; }
    const PrintTemplateModel &printTemplate() const { return m_template; }
    QString fieldText(PatientDocField field) const;
    void setFieldText(PatientDocField field, const QString &text);
    PatientDocumentFields fields() const;
    bool canSave() const;
    bool isSaving() const;

    // As a click on the chip with this text (a phrase or a medication line); false when none shows it.
    bool clickChip(const QString &text);
    // The chips shown, in order (medication chips included).
    QStringList chipTexts() const;
    // The doctor's own lines as chips with their "×".
    QStringList removableChipTexts() const;
    QPlainTextEdit *freeLine() const { return m_freeLine; }
    void _appendDraftToPrimary();
    void _addDraftAsMedicationPreset();
    void _removeMedicationPreset(const QString &line);
    const QStringList &presets() const { return m_presets; }

    QCoro::Task<void> _printA5();
    QCoro::Task<void> _saveHistoryRecord();

    VelmoraPrintPreview *preview() const { return m_preview; }
    QTimer &redrawTimer() { return m_redrawTimer; }
    QPushButton *printButton() const;
    QPushButton *saveButton() const;
    QPushButton *closeButton() const { return m_closeButton; }
    // How many times the preview was redrawn (tests of the typing delay).
    int redrawCount() const { return m_redraws; }
    // Sized and centred over the window of the parent: at most 1320 × 860, 32 smaller than the window.
    void _place();

  signals:
    // After a save ended (whatever its outcome) and its message was shown.
    void saveFinished();
    // After a print ended and its message was shown (not after a closed picker).
    void printFinished();

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void _buildUi();
    QWidget *_buildForm();
    QWidget *_buildChipGroup(const QString &title, const QStringList &chips, PatientDocField target,
                             bool medications);
    void _rebuildMedicationChips();
    void _appendLine(PatientDocField field, const QString &line);
    void _scheduleRedraw();
    void _redraw();
    void _showSaveReport(int result, const QString &message);

    PatientDocKind m_kind;
    DoctorPatientProfile m_patient;
    PrintTemplateModel m_template;
    std::optional<std::int64_t> m_queueEntryId;
    UserModel m_user;
    std::shared_ptr<DesktopPatientDocumentSaver> m_saver;
    DesktopClinicProfileStore &m_profiles;
    std::unique_ptr<DesktopMedicationPresets> m_presetStore;
    QStringList m_presets;

    QMap<PatientDocField, QWidget *> m_fields; // QLineEdit (patient line) or QPlainTextEdit
    QMap<QString, QPushButton *> m_chips;
    QStringList m_chipOrder;
    QWidget *m_medicationChips = nullptr;
    QPlainTextEdit *m_freeLine = nullptr;
    ProgressButton *m_saveButton = nullptr;
    QPushButton *m_printButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QBoxLayout *m_bodyLayout = nullptr;
    QWidget *m_previewPane = nullptr;
    QWidget *m_formScroll = nullptr;
    VelmoraPrintPreview *m_preview = nullptr;
    QTimer m_redrawTimer;
    int m_redraws = 0;
};

// Shows the dialog over the window of `context` and completes when it closes. A click outside does
// not close it.
QCoro::Task<void> openPatientDocumentDialog(QWidget *context, PatientDocKind kind,
                                            DoctorPatientProfile patient, PrintTemplateModel printTemplate,
                                            std::optional<std::int64_t> queueEntryId, UserModel user,
                                            std::optional<PatientMedicalRecordEntry> reopened = std::nullopt);

} // namespace velmora
