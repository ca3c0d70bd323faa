// Where the queue page gets its rows and how its actions travel. Rows come from the server when
// online, from the saved copy when offline or when the server fails in a way that allows it, and the
// queue changes still waiting in the outbox are laid over them. An action goes to the server with a
// key of its own; offline, after an offline-like failure, or behind an earlier change of the same
// entry that still waits in the outbox, it goes to the outbox (the row's id is the action's key) and
// is applied to the rows and the saved copy at once. The page keeps widgets, guard and rendering.
#pragma once

#include "core/network/idempotency_key.h"
#include "features/queue/queue_row.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class DesktopOfflineSnapshotStore;
class DesktopOutboxStore;
class DesktopSyncStatusService;
class QueueRepository;

enum class DesktopQueueAction { call, startExam, markDone };

// The status an action leads to: `called`, `in_exam`, `done`.
QString desktopQueueActionStatus(DesktopQueueAction action);

struct DesktopQueueLoad {
    enum class Source {
        server,        // fresh from the server
        savedCopy,     // the copy saved on this computer
        offlineNoCopy, // offline, and nothing saved yet
        failed,        // `error` says why; the rows shown stay as they were
    };
    Source source = Source::server;
    QueueRows rows;
    std::optional<QString> error;
};

struct DesktopQueueActionResult {
    enum class Road {
        online,        // the server took it
        offline,       // queued while offline
        afterFailure,  // queued after an offline-like failure of the online attempt
        behindPending, // queued behind an earlier change of the entry that still waits
        localOnly,     // a row of a registration still in the outbox: changed here only
        failed,        // nothing changed; `notice` is the failure text
    };
    Road road = Road::failed;
    QString notice; // the whole text of the notice
    // The rows with the change applied (every road but online and failed); already saved.
    std::optional<QueueRows> rows;
    bool succeeded() const { return road != Road::failed; }
};

class DesktopQueueLoader : public std::enable_shared_from_this<DesktopQueueLoader> {
  public:
    // Asked after every wait; false drops the work (the page is gone) and nothing is returned.
    using StillWanted = std::function<bool()>;
    // The rows the page shows at the moment of asking (they may change while an action waits).
    using RowsNow = std::function<QueueRows()>;

    // `outbox` and `snapshots` may be null (no local database): nothing saved, nothing queued.
    static std::shared_ptr<DesktopQueueLoader>
    create(QueueRepository &repository, DesktopSyncStatusService &status, DesktopOutboxStore *outbox,
           DesktopOfflineSnapshotStore *snapshots, std::int64_t userId, bool isSecretary);

    // Neither throws. Each keeps the loader alive until it ends.
    QCoro::Task<std::optional<DesktopQueueLoad>> load(StillWanted stillWanted);
    // `message` is the success text of the action ("تم استدعاء المريض", ...). Runs to its end even
    // when the page is left meanwhile: a change the server did not take still reaches the outbox.
    QCoro::Task<DesktopQueueActionResult> act(DesktopQueueAction action, std::int64_t queueId,
                                              bool localPending, QString message, RowsNow rowsNow);

    // The saved copy: rows when the stored document is an object of this account with a `rows` array.
    QCoro::Task<std::optional<QueueRows>> readSavedCopy();
    // Failures are logged, never passed on.
    QCoro::Task<void> saveCopy(QueueRows rows);
    // The queue changes of this role still pending in the outbox, oldest first, laid over `rows`.
    QCoro::Task<QueueRows> mergePendingChanges(QueueRows rows);

    // Every object row whose id is `queueId` gets `status`; the rest are carried over unchanged.
    static QueueRows patchStatus(const QueueRows &rows, std::int64_t queueId, const QString &status);
    // The saved-copy document: `{account, rows, saved_at}`.
    static QString snapshotText(const QString &account, const QueueRows &rows);

  private:
    DesktopQueueLoader(QueueRepository &repository, DesktopSyncStatusService &status,
                       DesktopOutboxStore *outbox, DesktopOfflineSnapshotStore *snapshots,
                       std::int64_t userId, bool isSecretary);
    // Outbox rows (pending) of the three queue types for this role, oldest first.
    QCoro::Task<std::vector<Json>> _pendingQueueChanges();
    QCoro::Task<void> _enqueue(DesktopQueueAction action, std::int64_t queueId,
                               std::optional<IdempotencyKey> key);
    QCoro::Task<QueueRows> _patchAndSave(std::int64_t queueId, QString status, RowsNow rowsNow);
    QCoro::Task<void> _online(DesktopQueueAction action, std::int64_t queueId, IdempotencyKey key);

    QueueRepository &m_repository;
    DesktopSyncStatusService &m_status;
    DesktopOutboxStore *m_outbox;
    DesktopOfflineSnapshotStore *m_snapshots;
    std::int64_t m_userId;
    bool m_isSecretary;
};

} // namespace velmora
