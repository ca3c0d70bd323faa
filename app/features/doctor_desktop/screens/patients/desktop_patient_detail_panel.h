// The detail side of the patients page: a placeholder, a progress indicator, an error with retry, or
// the selected patient's file (banner, notices, figures, health file, recent appointments and the
// locally saved medical history).
#pragma once

#include "features/doctor_desktop/models/doctor_patient_models.h"
#include "features/doctor_desktop/models/patient_medical_record_entry.h"
#include "features/doctor_desktop/printing/patient_doc_kind.h"

#include <QWidget>

class QScrollArea;
class QStackedLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class DesktopAvatarCache;

class DesktopPatientDetailPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShownHistoryRecords = 20;

    struct Content {
        DoctorPatientDetail detail;
        bool isPendingRegistration = false;
        std::optional<QString> registrationLastError;
        bool fromCache = false;
        bool showQuickActions = false;
        QList<PatientMedicalRecordEntry> history; // newest first
    };

    explicit DesktopPatientDetailPanel(DesktopAvatarCache *avatars, QWidget *parent = nullptr);

    void showPlaceholder();
    void showLoading();
    void showError(const QString &text);
    void showContent(const Content &content);

    // Texts of the three figures, in the order prescriptions, visits, appointments.
    static QStringList figureValues(const Content &content);
    static QString genderLabel(const std::optional<QString> &gender);
    static QString appointmentStatusLabel(const QString &status);
    static QColor appointmentStatusColor(const QString &status);
    static QColor historyChipColor(const QString &docType);
    // year/MM/DD  HH:mm in local time; "—" when the stored text is not a time.
    static QString historyTimeText(const QString &createdAt);

    // The four document cards, in their order (empty without quick actions).
    QList<QPushButton *> documentCards() const;
    // The shown history records that reopen their document.
    QList<QPushButton *> historyRecordButtons() const;

  signals:
    void retryRequested();
    // A document card: write a new document of `kind`.
    void documentRequested(velmora::PatientDocKind kind);
    // A saved record: open its document again.
    void recordReopened(const velmora::PatientMedicalRecordEntry &record);

  private:
    QWidget *buildContent(const Content &content);
    void setPage(QWidget *page);

    DesktopAvatarCache *m_avatars;
    QVBoxLayout *m_layout;
    QWidget *m_page = nullptr;
    QString m_bannerAvatarUrl;
    QLabel *m_bannerAvatar = nullptr;
};

} // namespace velmora
