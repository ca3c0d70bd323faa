// The doctor's statistics page: today's figures, the week's and a month's appointments, the month's
// completion ring, the status distribution and the patients seen most. Reads are started together;
// a refresh keeps the shown report until the new one arrives, and a late answer of an older
// computation is dropped.
#pragma once

#include "features/doctor_desktop/repository/desktop_reports_loader.h"

#include "platform/platform_services.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

namespace velmora {

class DesktopReportsScreen : public QWidget {
    Q_OBJECT
  public:
    enum Page { loadingPage, errorPage, reportPage };

    explicit DesktopReportsScreen(QWidget *parent = nullptr);
    ~DesktopReportsScreen() override;

    bool isLoading() const { return m_loading; }
    const std::optional<ReportsData> &report() const { return m_report; }
    const std::optional<QString> &loadError() const { return m_error; }
    int shownPage() const;

    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *retryButton() const { return m_retry; }
    QComboBox *monthPicker() const { return m_month; }
    QTableWidget *topPatientsTable() const { return m_table; }
    // The ring's widget; nullptr when the chart library cannot be loaded (the rate shows as text).
    QWidget *completionRing() const { return m_ring ? m_ring->widget() : nullptr; }
    QLabel *completionText() const { return m_rateText; }
    QLabel *completionVerdict() const { return m_verdict; }
    QLabel *errorText() const { return m_errorText; }
    // Status rows as shown: label, count, share.
    QStringList distributionRows() const;
    QLabel *emptyDistribution() const { return m_noStatuses; }
    QLabel *emptyPatients() const { return m_noPatients; }

    // Replaces the computation by a new one (the reads start again).
    void _refresh();
    QCoro::Task<void> _loadReports();
    void _copySummary();

  signals:
    // After every change of what the page shows.
    void rendered();

  private:
    void _buildUi();
    QWidget *_buildReportPage();
    void _render();
    // Buttons and the page on show, without redrawing the report.
    void _renderState();
    void _renderReport(const ReportsData &report);
    void _recompute();
    QDate _chosenMonth() const;

    DoctorRepository &m_doctors;
    AppointmentRepository &m_appointments;
    DoctorPatientsRepository &m_patients;
    std::optional<ReportsSources> m_sources;
    std::optional<ReportsData> m_report;
    std::optional<QString> m_error;
    bool m_loading = false;
    int m_generation = 0;

    QPushButton *m_refresh = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_retry = nullptr;
    QComboBox *m_month = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_errorText = nullptr;
    QList<QLabel *> m_todayValues; // today scheduled, pending, upcoming, finished
    QList<QLabel *> m_stripValues; // week, month, month completed, patients
    QList<QLabel *> m_stripTitles;
    CompletionRing *m_ring = nullptr; // owned by its widget, a child of the page
    QLabel *m_rateTitle = nullptr;
    QLabel *m_rateText = nullptr;
    QLabel *m_verdict = nullptr;
    QLabel *m_monthCompleted = nullptr;
    QLabel *m_monthTotal = nullptr;
    QLabel *m_statusTotal = nullptr;
    QWidget *m_statusHost = nullptr;
    QVBoxLayout *m_statusLayout = nullptr;
    QLabel *m_noStatuses = nullptr;
    QLabel *m_patientsTag = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_noPatients = nullptr;
};

} // namespace velmora
