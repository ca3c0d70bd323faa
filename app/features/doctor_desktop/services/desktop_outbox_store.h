// The only reader and writer of the `outbox` table: operations made while the server cannot be
// reached wait here until the sync worker sends them.
//
// Rows are handed out as JSON objects with the keys `id`, `type`, `status`, `created_at` (absent
// when null), `attempts`, `last_error` (absent when null) and `payload` (an object).
#pragma once

#include "core/network/idempotency_key.h"
#include "core/network/server_call_failure.h"
#include "core/utils/json.h"

#include <QCoroTask>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

class DesktopLocalDatabase;
class DesktopSyncStatusService;

namespace DesktopOutboxTypes {
inline const QString createPatient = QStringLiteral("create_patient");
inline const QString writePrescription = QStringLiteral("write_prescription");
inline const QString queueCall = QStringLiteral("queue_call");
inline const QString queueStartExam = QStringLiteral("queue_start_exam");
inline const QString queueMarkDone = QStringLiteral("queue_mark_done");
} // namespace DesktopOutboxTypes

// Keys the store adds to a payload beside those of its type.
namespace DesktopOutboxPayloadKeys {
// `true` once a request for the row has left this computer (or the online attempt that preceded the
// row did): the server may have applied it even though no answer arrived.
inline constexpr const char *sent = "sent";
} // namespace DesktopOutboxPayloadKeys

namespace DesktopOutboxStatus {
inline const QString pending = QStringLiteral("pending");
inline const QString failed = QStringLiteral("failed");
} // namespace DesktopOutboxStatus

// A stored row whose payload text is not JSON. Reading it fails; the sync worker sets it aside as
// failed so one damaged row cannot hold back the rest of the outbox.
class DesktopOutboxCorruptRowError : public AppException {
  public:
    DesktopOutboxCorruptRowError(QString rowId, QString message)
        : AppException(std::move(message)), m_rowId(std::move(rowId)) {}
    const QString &rowId() const { return m_rowId; }

  private:
    QString m_rowId;
};

// Named arguments of updateRow: only the given columns change.
struct DesktopOutboxRowUpdate {
    std::optional<int> attempts;
    std::optional<QString> lastError;
    std::optional<QString> status;
};

class DesktopOutboxStore {
  public:
    DesktopOutboxStore(DesktopLocalDatabase &database, DesktopSyncStatusService &status);

    // Each enqueue takes the key of the user action when the action was tried online first: the row
    // gets it as its id, so the replay sends the key of that attempt, and notes in its payload whether
    // that attempt had gone out. Without a key a new id is made. A key already queued keeps its row
    // (no second row, no error). Returns the row id.
    QCoro::Task<QString> enqueueCreatePatient(Json body, bool isSecretary,
                                              std::optional<IdempotencyKey> key = std::nullopt);
    QCoro::Task<void> enqueueWritePrescription(Json body, std::optional<IdempotencyKey> key = std::nullopt);
    QCoro::Task<void> enqueueQueueCall(bool isSecretary, std::int64_t queueId,
                                       std::optional<IdempotencyKey> key = std::nullopt);
    QCoro::Task<void> enqueueQueueStartExam(bool isSecretary, std::int64_t queueId,
                                            std::optional<IdempotencyKey> key = std::nullopt);
    QCoro::Task<void> enqueueQueueMarkDone(bool isSecretary, std::int64_t queueId,
                                           std::optional<IdempotencyKey> key = std::nullopt);

    // Registrations first, then the oldest row.
    QCoro::Task<std::optional<Json>> peekNextPending();

    // What the outbox looked like when a row was read early: `changes` counts the changes made
    // through this store, `dataVersion` is SQLite's data_version (it moves with commits of other
    // connections); -1 marks a read that is no longer good.
    struct ReadMark {
        std::uint64_t changes = 0;
        qint64 dataVersion = -1;
    };
    // The row peekNextPending will give once row `id` has left pending, read while `id` is still
    // being sent, and its mark.
    struct EarlyRead {
        std::optional<Json> row;
        ReadMark mark;
    };
    QCoro::Task<EarlyRead> peekNextPendingAfter(QString id);
    // Whether the early read of `mark` is still good: nothing changed the outbox since it was taken,
    // but the deletes that kept it (removeById below).
    bool unchangedSince(const ReadMark &mark) const {
        return mark.dataVersion >= 0 && mark.changes == m_changes;
    }
    QCoro::Task<std::optional<Json>> getRowById(QString id);
    // Newest first.
    QCoro::Task<std::vector<Json>> listRowsByTypeAndStatuses(QString type, QStringList statuses);
    QCoro::Task<void> updateRow(QString id, DesktopOutboxRowUpdate update);
    QCoro::Task<void> removeById(QString id);
    // The same delete for the row an early read was made behind: `keep` stays good through it when
    // nothing else changed the outbox since, through this store or another connection (checked in
    // the delete's own transaction), and is spoilt otherwise.
    QCoro::Task<void> removeById(QString id, ReadMark &keep);
    QCoro::Task<int> pendingCount();
    QCoro::Task<int> failedCount();
    // Deletes every failed row; returns how many.
    QCoro::Task<int> clearFailedOutboxRows();
    // Puts every failed row back to pending with its attempts at 0 and asks for a sync; returns how many.
    QCoro::Task<int> retryFailedOutboxRows();
    // Notes on the row, before its request goes out, that the server may apply it from now on.
    QCoro::Task<void> markSent(QString id);

    // Process-wide sync-request hook: empty until the sync worker starts, then its requestSync.
    static void setSyncRequestHook(std::function<void()> hook);
    static const std::function<void()> &syncRequestHook();

    // `<microseconds since the epoch>_<secure random 0..2147483646>`.
    static QString newRowId();

    // Pending and failed counts into the status service; errors are swallowed.
    QCoro::Task<void> refreshCounts();

  private:
    QCoro::Task<void> _enqueueQueueOp(bool isSecretary, std::int64_t queueId, QString type,
                                      std::optional<IdempotencyKey> key);
    QCoro::Task<QString> _insert(QString type, Json payload, std::optional<IdempotencyKey> key);
    struct Counts {
        int pending = 0;
        int failed = 0;
    };
    // Synchronous pieces of the critical sections (they never wait).
    int _countNow(const QSqlDatabase &db, const QString &status);
    Counts _countsNow(const QSqlDatabase &db);
    // Runs `change` and reads both counts in one transaction; counts absent when reading them failed.
    std::optional<Counts> _changeThenCount(QSqlDatabase &db, const std::function<void()> &change);
    void _publishCounts(const std::optional<Counts> &counts);
    QCoro::Task<std::vector<Json>> _openPasswords(QSqlDatabase db, std::vector<Json> rows);
    void _callHook();

    QCoro::Task<void> _remove(QString id, ReadMark *keep);
    std::optional<Json> _peekNow(const QSqlDatabase &db, const QString *exceptId);
    qint64 _dataVersionNow(const QSqlDatabase &db);

    DesktopLocalDatabase &m_database;
    DesktopSyncStatusService &m_status;
    bool m_locked = false; // the store's lock; critical sections never suspend
    std::uint64_t m_changes = 0;
};

} // namespace velmora
