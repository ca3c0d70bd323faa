// The doctor's notification sender: patients linked to the clinic (those with an upcoming
// appointment, or all of them), ready-made templates from the server, a title and a text, sent to
// the chosen patients or to everyone at once.
#pragma once

#include "features/doctor_desktop/repository/desktop_doctor_notifications_actions.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QGridLayout;

namespace velmora {

class ProgressButton;

class DesktopDoctorNotificationsScreen : public QWidget {
    Q_OBJECT
  public:
    // What the recipients card shows under the search field.
    enum RecipientsPage { sendToAllPage, emptyPage, noMatchPage, listPage };

    explicit DesktopDoctorNotificationsScreen(QWidget *parent = nullptr);
    ~DesktopDoctorNotificationsScreen() override;

    const DesktopDoctorNotificationsState &state() const { return m_state; }
    bool isLoading() const { return m_loading; }
    bool isSending() const { return m_sending; }

    // Controls the tests press and read.
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *bodyField() const { return m_body; }
    QLineEdit *searchField() const { return m_search; }
    QCheckBox *sendToAllSwitch() const { return m_sendToAll; }
    QPushButton *tabButton(int tab) const { return tab == 0 ? m_upcomingTab : m_linkedTab; }
    QList<QPushButton *> templateChips() const { return m_chips; }
    QListWidget *patientList() const { return m_list; }
    QStackedWidget *recipientsPages() const { return m_recipientsPages; }
    ProgressButton *sendButton() const { return m_send; }
    QLabel *figureLabel(int index) const { return m_figures.value(index); } // upcoming, linked, selected
    QLabel *bodyLengthLabel() const { return m_bodyLength; }
    QLabel *recipientsBadge() const { return m_recipientsBadge; }
    QWidget *templatesCard() const { return m_templatesCard; }
    // True while the whole page is the loading spinner.
    bool loadingShown() const;

    // Clicking a patient row: adds or removes the patient (ignored while sending to all).
    void togglePatient(std::int64_t id);
    QCoro::Task<void> _loadTargets();
    void _onTemplateTap(const QString &templateText);
    QCoro::Task<void> _send();

  signals:
    // After every change of what the page shows (tests).
    void rendered();

  private:
    void _buildUi();
    QWidget *_buildRecipientsCard(QWidget *parent);
    QWidget *_buildComposeCard(QWidget *parent);
    void _render();
    void _renderTemplates();
    void _renderRecipients();
    void _renderCompose();

    std::unique_ptr<DesktopDoctorNotificationsActions> m_actions;
    DesktopDoctorNotificationsState m_state;
    bool m_loading = true;
    bool m_sending = false;
    int m_generation = 0;
    QStringList m_shownTemplates;

    QStackedWidget *m_pages = nullptr;
    QList<QLabel *> m_figures;
    QLabel *m_selectedCaption = nullptr;
    QWidget *m_templatesCard = nullptr;
    QLabel *m_templatesCount = nullptr;
    QGridLayout *m_chipsGrid = nullptr;
    QList<QPushButton *> m_chips;
    QCheckBox *m_sendToAll = nullptr;
    QPushButton *m_upcomingTab = nullptr;
    QPushButton *m_linkedTab = nullptr;
    QLineEdit *m_search = nullptr;
    QStackedWidget *m_recipientsPages = nullptr;
    QLabel *m_sendToAllText = nullptr;
    QListWidget *m_list = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_body = nullptr;
    QLabel *m_bodyLength = nullptr;
    QLabel *m_recipientsBadge = nullptr;
    ProgressButton *m_send = nullptr;
};

} // namespace velmora
