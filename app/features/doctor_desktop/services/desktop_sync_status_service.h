// What the rest of the program needs to know about synchronisation: online or not, the pending and
// failed outbox counts, whether a pass runs, and two refresh counters for the patients and queue pages.
#pragma once

#include "platform/platform_services.h"

#include <QObject>

#include <memory>
#include <vector>

namespace velmora {

enum class DesktopSyncDisplayState { synced, syncing, offline, syncIssue };

class DesktopSyncStatusService : public QObject {
    Q_OBJECT
  public:
    // Starts `_bootstrap` (platform().connectivity); a missing or failing platform leaves it online.
    explicit DesktopSyncStatusService(QObject *parent = nullptr);
    // Explicit connectivity source (tests); nullptr behaves as a failing check.
    explicit DesktopSyncStatusService(ConnectivityPlatform *connectivity, QObject *parent = nullptr);
    ~DesktopSyncStatusService() override;

    bool online() const { return m_online; }
    int pendingOutgoing() const { return m_pendingOutgoing; }
    int failedOutgoing() const { return m_failedOutgoing; }
    bool syncing() const { return m_syncing; }
    int patientsListRefreshNonce() const { return m_patientsListRefreshNonce; }
    int queueListRefreshNonce() const { return m_queueListRefreshNonce; }

    // Negative values count as 0; listeners hear only real changes.
    void setPendingOutgoing(int value);
    void setFailedOutgoing(int value);
    void setSyncing(bool value);
    void requestPatientsListRefresh();
    void requestQueueListRefresh();

    // Stops listening to connectivity.
    void dispose();

    DesktopSyncDisplayState displayState() const;

    static bool _resultsIndicateOnline(const std::vector<ConnectivityKind> &results);
    void _applyConnectivity(const std::vector<ConnectivityKind> &results);

  signals:
    // Every notification, whatever changed (the banner redraws on it).
    void changed();
    void onlineChanged(bool online);
    void pendingOutgoingChanged(int value);
    void failedOutgoingChanged(int value);
    void syncingChanged(bool syncing);
    void patientsListRefreshNonceChanged(int nonce);
    void queueListRefreshNonceChanged(int nonce);

  private:
    void _bootstrap(ConnectivityPlatform *connectivity);

    bool m_online = true;
    int m_pendingOutgoing = 0;
    int m_failedOutgoing = 0;
    bool m_syncing = false;
    int m_patientsListRefreshNonce = 0;
    int m_queueListRefreshNonce = 0;
    // Shared with the connectivity listener, which outlives nothing but cannot be unsubscribed.
    std::shared_ptr<bool> m_listening;
};

} // namespace velmora
