// The sync status as a coloured banner: synced, syncing, offline or rejected rows, with a button to
// synchronise now and one to delete the rows the server refused.
#pragma once

#include "features/doctor_desktop/services/desktop_sync_status_service.h"

#include <QCoroTask>
#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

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
    // The transient line shown after a button (empty when none is shown).
    QString noticeText() const;

    // The yes/no question before deleting rejected rows (title, text, yes label, no label). Swappable
    // so tests answer it without a modal loop; the default shows a right-to-left message box.
    using ConfirmFn = std::function<QCoro::Task<bool>(QWidget *parent, QString title, QString text,
                                                      QString yesLabel, QString noLabel)>;
    static void setConfirm(ConfirmFn confirm);

  private:
    void redraw();
    void onSyncNow();
    QCoro::Task<void> onClearFailed();
    void showNotice(const QString &text, int ms);

    DesktopSyncStatusService &m_service;
    DesktopSyncDisplayState m_state = DesktopSyncDisplayState::synced;
    QLabel *m_mark = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QLabel *m_notice = nullptr;
    QPushButton *m_syncNow = nullptr;
    QPushButton *m_clearFailed = nullptr;
    QTimer *m_noticeTimer = nullptr;
};

} // namespace velmora
