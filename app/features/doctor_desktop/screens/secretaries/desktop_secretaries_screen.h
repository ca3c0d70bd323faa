// The doctor's secretaries page: the linked secretary accounts with their state, figures, a local
// search, and adding, switching and removing an account. Nothing here works offline.
#pragma once

#include "features/doctor_desktop/repository/desktop_secretaries_actions.h"

#include <QCoroTask>
#include <QMap>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace velmora {

class DesktopSecretariesScreen : public QWidget {
    Q_OBJECT
  public:
    explicit DesktopSecretariesScreen(QWidget *parent = nullptr);
    ~DesktopSecretariesScreen() override;

    // State, as shown.
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &loadError() const { return m_error; }
    const QList<DoctorSecretaryModel> &rows() const { return m_rows; }
    QList<DoctorSecretaryModel> _filteredRows() const;

    // Controls the tests press.
    QLineEdit *searchField() const { return m_search; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *emptyAddButton() const { return m_emptyAdd; }
    QStackedWidget *content() const { return m_content; }
    QLabel *figureLabel(int index) const { return m_figures.value(index); } // total, active, suspended
    QLabel *listCountLabel() const { return m_listCount; }
    // One card per shown row, by secretary id.
    QWidget *card(std::int64_t id) const { return m_cards.value(id); }

    QCoro::Task<void> _load();
    QCoro::Task<void> _showCreateDialog();
    QCoro::Task<void> _delete(DoctorSecretaryModel row);
    QCoro::Task<void> _toggle(DoctorSecretaryModel row);

  signals:
    // After every change of what the page shows (tests).
    void rendered();

  private:
    void _buildUi();
    void _render();
    void _renderList();
    void _setBusy(bool busy);
    QWidget *_card(const DoctorSecretaryModel &row);

    std::unique_ptr<DesktopSecretariesActions> m_actions;
    bool m_loading = true;
    bool m_busy = false;
    std::optional<QString> m_error;
    QList<DoctorSecretaryModel> m_rows;
    int m_generation = 0;

    QLineEdit *m_search = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_emptyAdd = nullptr;
    QStackedWidget *m_content = nullptr;
    QLabel *m_errorText = nullptr;
    QList<QLabel *> m_figures;
    QLabel *m_listCount = nullptr;
    QWidget *m_listHost = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QMap<std::int64_t, QWidget *> m_cards;
};

} // namespace velmora
