// The sync status as a coloured banner: synced, syncing, offline or rejected rows, with a button to
// synchronise now, and for the rows that failed one to send them again and one to delete them.
#pragma once

#include "features/doctor_desktop/services/desktop_sync_status_service.h"

#include <QCoroTask>
#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace velmora {

class DesktopSyncStatusBanner : public QFrame {
    Q_OBJECT
  public:
    // The sync worker and the outbox store are looked up in the service registry when a button is used.
    explicit DesktopSyncStatusBanner(DesktopSyncStatusService &service, QWidget *parent = nullptr);

    DesktopSyncDisplayState displayState() const { return m_state; }
    QString titleText() const;
    QString bodyText() const;
    QString markText() const;
    QPushButton *syncNowButton() const { return m_syncNow; }
    QPushButton *clearFailedButton() const { return m_clearFailed; }
    QPushButton *retryFailedButton() const { return m_retryFailed; }

  private:
    void redraw();
    void onSyncNow();
    QCoro::Task<void> onClearFailed();
    QCoro::Task<void> onRetryFailed();

    DesktopSyncStatusService &m_service;
    DesktopSyncDisplayState m_state = DesktopSyncDisplayState::synced;
    QLabel *m_mark = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QPushButton *m_syncNow = nullptr;
    QPushButton *m_clearFailed = nullptr;
    QPushButton *m_retryFailed = nullptr;
};

} // namespace velmora
