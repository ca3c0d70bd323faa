// Sends the outbox to the clinic server, one pass at a time: registrations first, then the oldest
// row; deletes what the server accepted, fails what it refused, and retries the rest later. Every
// request carries its row id as `Idempotency-Key`. Only the server's own answers count toward the
// attempt limit: while it cannot be reached, rows wait as they are, however long the outage lasts.
#pragma once

#include "core/network/server_call_failure.h"
#include "core/utils/json.h"
#include "platform/platform_services.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class ApiClient;
class DesktopOutboxStore;
class DesktopOfflineSnapshotStore;
class DesktopSyncStatusService;

// Provisional (negative) patient id of a registration still in the outbox, from its row id.
std::int64_t desktopSyntheticPatientUserIdFromOutboxId(const QString &outboxId);

class DesktopSyncWorker : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kPeriod{12000};
    static constexpr int kMaxAttempts = 8;
    static constexpr int kMaxErrorLength = 2000;

    DesktopSyncWorker(DesktopOutboxStore &outbox, DesktopOfflineSnapshotStore &snapshots,
                      DesktopSyncStatusService &status, ApiClient &api, QObject *parent = nullptr);
    ~DesktopSyncWorker() override;

    // Once, after the root's first frame: hook, connectivity, 12 s timer, counts, one pass.
    // `connectivity` nullptr takes platform().connectivity.
    void start(ConnectivityPlatform *connectivity = nullptr);
    // Starts a pass without waiting for it.
    void requestSync();
    // One pass; returns when it ends. A pass already running makes this return at once.
    QCoro::Task<void> trySync();

    bool isStarted() const { return m_started; }
    bool isRunning() const { return m_running; }
    QTimer &timer() { return m_timer; }

    static QString _serverErrorSummary(const ServerCallFailure &failure);
    static std::optional<std::int64_t> _parseNewPatientUserIdFromResponse(const Json &answer);

  signals:
    // After every pass, whatever its outcome (tests and diagnostics).
    void passFinished();

  private:
    QCoro::Task<void> _runPass();
    QCoro::Task<void> _pushRow(const Json &row);
    QCoro::Task<void> _pushCreatePatient(const Json &row);
    QCoro::Task<void> _pushWritePrescription(const Json &row);
    QCoro::Task<void> _pushQueueOp(const Json &row, const QString &type);
    // The server id of a patient with the registration's phone, when the server lists one.
    QCoro::Task<std::optional<std::int64_t>> _findRegisteredPatient(const Json &body, bool isSecretary);
    QCoro::Task<void> _storeResolvedPatientMapping(std::int64_t provisionalId, std::int64_t serverId);
    QCoro::Task<std::optional<std::int64_t>> _lookupResolvedPatientId(std::int64_t provisionalId);
    QCoro::Task<void> _bootstrapPendingBadge();
    QCoro::Task<void> _publishCounts();

    DesktopOutboxStore &m_outbox;
    DesktopOfflineSnapshotStore &m_snapshots;
    DesktopSyncStatusService &m_status;
    ApiClient &m_api;
    QTimer m_timer;
    bool m_started = false;
    bool m_running = false;
    std::optional<std::vector<ConnectivityKind>> m_lastConnectivity;
    // Silences the connectivity listener once the worker is gone (the platform cannot unsubscribe).
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmora
