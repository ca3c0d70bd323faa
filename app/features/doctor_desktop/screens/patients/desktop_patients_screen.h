// The patients page: the clinic's patients on one side (server list or the saved copy, with
// registrations still waiting in the outbox on top), the selected patient's file on the other.
// Works the same with or without a connection.
#pragma once

#include "core/models/user_model.h"
#include "features/doctor_desktop/models/doctor_patient_models.h"
#include "features/doctor_desktop/repository/desktop_patients_loader.h"

#include <QCoroTask>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace velmora {

class DesktopAvatarCache;
class DesktopPatientDetailPanel;
class DesktopPatientRowDelegate;
class DesktopPatientsListModel;
class DesktopSyncStatusService;

class DesktopPatientsScreen : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSearchDebounceMs = 380;
    static inline const QString kScopeActive = QStringLiteral("active");
    static inline const QString kScopeArchive = QStringLiteral("archive");

    explicit DesktopPatientsScreen(UserModel user, QWidget *parent = nullptr);
    ~DesktopPatientsScreen() override;

    // State, as shown.
    const QList<DoctorPatientSummary> &rows() const;
    bool isListLoading() const { return m_listLoading; }
    const std::optional<QString> &listError() const { return m_listError; }
    bool listFromCache() const { return m_listFromCache; }
    const QString &scope() const { return m_scope; }
    std::optional<std::int64_t> selectedPatientId() const { return m_selectedPatientId; }
    const std::optional<QString> &selectedOutboxId() const { return m_selectedOutboxId; }
    const std::optional<QString> &selectedRegistrationLastError() const { return m_pendingLastError; }
    const std::optional<DoctorPatientDetail> &detail() const { return m_detail; }
    bool isDetailLoading() const { return m_detailLoading; }
    const std::optional<QString> &detailError() const { return m_detailError; }
    bool detailFromCache() const { return m_detailFromCache; }

    // The search field, the debounce timer and the list (tests and benchmarks drive them).
    QLineEdit *searchField() const { return m_search; }
    QTimer &searchTimer() { return m_searchTimer; }
    QListView *listView() const { return m_listView; }
    DesktopPatientsListModel *listModel() const { return m_model; }
    DesktopPatientDetailPanel *detailPanel() const { return m_detailPanel; }

    // A tap on a scope pill; the current scope does nothing.
    void selectScope(const QString &scope);
    // A tap on a list row.
    void openRow(int row);

    // The templates and clinic profile the document actions start from (read at creation).
    const DesktopDocumentSetup &documentSetup() const { return m_documentSetup; }
    const QList<PatientMedicalRecordEntry> &history() const { return m_historyRecords; }
    // A document card: the template picker, then the document dialog, then a reload.
    QCoro::Task<void> _openWithTemplatePicker(PatientDocKind kind);
    // A saved record: its document dialog filled from it.
    QCoro::Task<void> _reopenRecord(PatientMedicalRecordEntry record);

  signals:
    // After every list or detail state change has been shown (tests, benchmarks).
    void listShown();
    void detailShown();
    // After a document dialog opened from this page closed and the page reloaded.
    void documentDialogClosed();

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void _buildUi();
    void _renderListSide();
    void _renderDetailSide();
    QCoro::Task<void> _loadList();
    QCoro::Task<void> _loadDetail(std::int64_t patientId);
    QCoro::Task<void> _loadPendingDetail(QString outboxId);
    void _reloadList();
    void _reloadSelection();
    void _applyList(DesktopPatientsList list);
    void _beginDetail();
    void _applyFile(DesktopPatientFile file);
    void _clearSelectionIfMissingFromList();
    void _onSearch();
    void _onSyncStatusChanged();
    QCoro::Task<void> _refreshPatientsAfterOnline();
    QCoro::Task<void> _afterDocumentDialog();
    std::optional<std::int64_t> _todayQueueEntryId() const;

    UserModel m_user;
    bool m_isSecretary;
    DesktopSyncStatusService &m_status;
    std::shared_ptr<DesktopPatientsLoader> m_loader;
    DesktopDocumentSetup m_documentSetup;
    bool m_wasOnline; // the connection as last heard, for noticing its return

    // List state.
    bool m_listLoading = true;
    std::optional<QString> m_listError;
    bool m_listFromCache = false;
    QString m_scope = kScopeActive;
    quint64 m_listGeneration = 0;

    // Selection and detail.
    std::optional<std::int64_t> m_selectedPatientId;
    std::optional<QString> m_selectedOutboxId;
    std::optional<QString> m_pendingLastError;
    std::optional<DoctorPatientDetail> m_detail;
    bool m_detailLoading = false;
    std::optional<QString> m_detailError;
    bool m_detailFromCache = false;
    QList<PatientMedicalRecordEntry> m_historyRecords;

    int m_lastPatientsNonce = 0;
    QTimer m_searchTimer;

    // Widgets.
    DesktopAvatarCache *m_avatars = nullptr;
    QWidget *m_listSide = nullptr;
    QPushButton *m_refresh = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_activePill = nullptr;
    QPushButton *m_archivePill = nullptr;
    QLabel *m_cacheNotice = nullptr;
    QLabel *m_count = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_messagePage = nullptr;
    QListView *m_listView = nullptr;
    DesktopPatientsListModel *m_model = nullptr;
    DesktopPatientRowDelegate *m_delegate = nullptr;
    DesktopPatientDetailPanel *m_detailPanel = nullptr;
};

} // namespace velmora
