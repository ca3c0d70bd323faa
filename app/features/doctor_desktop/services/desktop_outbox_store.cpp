/*
 * Keeps operations made offline as rows of the local `outbox` table, and hands them back as JSON
 * for sending, retrying or clearing. A new operation is packed into a payload, has its password
 * sealed, is inserted, and then the sync request hook runs. Reads take rows under the store's lock
 * and open sealed passwords after releasing it, because fetching the key suspends and a critical
 * section must not. Writes raise `m_changes`, which together with SQLite's data version tells
 * whether an earlier read still holds. Changes that can move a row between statuses also recount
 * in the same transaction, and the counts go to the status service once the lock is released.
 */
#include "desktop_outbox_store.h"

#include "core/utils/clock.h"
#include "desktop_local_database.h"
#include "desktop_outbox_password_cipher.h"
#include "desktop_sql.h"
#include "desktop_sync_status_service.h"

#include <QDateTime>
#include <QDebug>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <chrono>
#include <cstdlib>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// One hook for the whole process: the function-local static is built on first use, so setter,
// getter and stores reach the same object whatever the order of static initialisation.
std::function<void()> &hookSlot() {
    static std::function<void()> hook;
    return hook;
}

// SQLite types the stored value, not the column, so an INTEGER column can still yield text.
// Callers read integers directly and parse everything else as decimal text.
bool isIntegerVariant(const QVariant &v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// The columns every read of whole rows selects, in the order mapRow reads them.
const QString kRowColumns = u"id, type, status, created_at, attempts, last_error, payload"_s;

// The row as the store hands it out, from kRowColumns starting at column `first` (read by position:
// the query's record that a lookup by name needs is rebuilt for every row). Absent when its payload
// is not text or not a JSON object. Text that is not JSON at all is a failure of the read.
std::optional<Json> mapRow(const QSqlQuery &q, int first = 0) {
    const QVariant payloadColumn = q.value(first + 6);
    const QString id = q.value(first).toString();
    if (payloadColumn.isNull() || payloadColumn.metaType().id() != QMetaType::QString)
        return std::nullopt;
    // Three outcomes differ here: text that does not parse throws with the row's id, parsed JSON
    // that is no object makes the row absent, and an object goes on.
    std::optional<Json> payload = parseJson(payloadColumn.toString());
    if (!payload)
        throw DesktopOutboxCorruptRowError(id,
                                           u"بيانات عملية محلية تالفة (ليست JSON صالحاً) في السجل "_s + id);
    if (!payload->is_object())
        return std::nullopt;

    // The order of insertion matters: `payload` goes last, and setRowLastError relies on finding
    // it to place the note before it.
    Json row = Json::object();
    row["id"] = toStd(id);
    const QVariant type = q.value(first + 1);
    row["type"] = type.isNull() ? std::string() : toStd(type.toString());
    const QVariant status = q.value(first + 2);
    row["status"] = status.isNull() ? std::string() : toStd(status.toString());
    const QVariant createdAt = q.value(first + 3);
    // A null `created_at` or `last_error` leaves its key out, while a null type or status becomes
    // an empty string.
    if (!createdAt.isNull())
        row["created_at"] = toStd(createdAt.toString());
    const QVariant attempts = q.value(first + 4);
    // Text "3" gives 3; text that is no number gives 0, so a damaged counter does not fail the
    // read.
    row["attempts"] =
        isIntegerVariant(attempts) ? attempts.toLongLong() : parseDecimalInt(attempts.toString()).value_or(0);
    const QVariant lastError = q.value(first + 5);
    if (!lastError.isNull())
        row["last_error"] = toStd(lastError.toString());
    row["payload"] = std::move(*payload);
    return row;
}

// Sets `last_error` keeping the key order of a handed-out row.
void setRowLastError(Json &row, const QString &text) {
    // The object is rebuilt because a plain assignment would append a missing `last_error` after
    // `payload`. The old note is skipped and the new one written when `payload` comes up, so a row
    // without a payload would get no note; mapRow sets one on every row it returns. Values are
    // moved out of the old object, which is replaced at the end.
    Json rebuilt = Json::object();
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key() == "last_error")
            continue;
        if (it.key() == "payload")
            rebuilt["last_error"] = toStd(text);
        rebuilt[it.key()] = std::move(it.value());
    }
    row = std::move(rebuilt);
}

} // namespace

DesktopOutboxStore::DesktopOutboxStore(DesktopLocalDatabase &database, DesktopSyncStatusService &status)
    : m_database(database), m_status(status) {}

void DesktopOutboxStore::setSyncRequestHook(std::function<void()> hook) {
    hookSlot() = std::move(hook);
}
const std::function<void()> &DesktopOutboxStore::syncRequestHook() {
    return hookSlot();
}

// Runs the hook after a change is already stored. Whatever it throws is logged and swallowed, so
// an enqueue or retry that succeeded is not reported as failed.
void DesktopOutboxStore::_callHook() {
    // Copied, so a hook that replaces itself through setSyncRequestHook does not destroy the
    // function that is running.
    const std::function<void()> hook = hookSlot();
    if (!hook)
        return;
    try {
        hook();
    } catch (const std::exception &e) {
        qDebug().noquote() << "DesktopOutboxStore: sync request failed:" << e.what();
    } catch (...) {
        qDebug() << "DesktopOutboxStore: sync request failed";
    }
}

QString DesktopOutboxStore::newRowId() {
    return IdempotencyKey::create().text();
}

// Common path of every enqueue; gives back the id of the row. The steps before the lock may
// suspend, so the payload must be complete, including its sealed password, by the time the lock is
// taken.
QCoro::Task<QString> DesktopOutboxStore::_insert(QString type, Json payload,
                                                 std::optional<IdempotencyKey> key) {
    // The online attempt of this action went out without an answer: the server may have applied it.
    if (key && key->wasSent())
        payload[DesktopOutboxPayloadKeys::sent] = true;
    // Stays absent for a normal row. It is filled when no key could be had and the password was
    // removed, so the row explains itself from the start.
    std::optional<QString> lastError;
    if (type == DesktopOutboxTypes::createPatient && !jsonAt(jsonAt(payload, "body"), "password").is_null()) {
        // Awaited before the lock: the critical section below never suspends.
        const std::optional<QByteArray> cipherKey = co_await m_database.passwordCipher().key(true);
        if (DesktopOutboxPasswordCipher::sealPayload(payload, cipherKey) ==
            DesktopOutboxPasswordCipher::SealResult::passwordDropped)
            lastError = desktopOutboxPasswordLostMessage();
    }
    QSqlDatabase db = co_await m_database.database();
    // Using the action's key as the primary key is what makes queueing idempotent: a second
    // attempt with the same key meets the first row and is ignored. Without a key a fresh id is
    // made, and the same action queued twice gives two rows.
    const QString id = key && !key->isEmpty() ? key->text() : newRowId();
    bool inserted = false;
    std::optional<Counts> counts;
    {
        DesktopStoreCriticalSection lock(m_locked);
        // Raised before the statement runs and even when the insert is ignored. A needless raise
        // merely discards an early read, while a missed one would let an outdated row be used.
        ++m_changes;
        counts = _changeThenCount(db, [&] {
            // The same action queued twice (its key is the row id) keeps its first row.
            QSqlQuery &q = m_database.statement(db, u"INSERT OR IGNORE INTO outbox ("_s + kRowColumns +
                                                        u") VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
            DesktopStatementScope reset(q);
            // The null is typed as a string, so `last_error` is stored as NULL and mapRow then
            // leaves the key out.
            desktopSqlRun(q, {id, type, DesktopOutboxStatus::pending, nowLocalTimestampText(), 0,
                              lastError ? QVariant(*lastError) : QVariant(QMetaType::fromType<QString>()),
                              toJsonText(payload)});
            // Zero rows affected means the id already existed and OR IGNORE skipped the insert.
            // The id is still returned, and the counts and the hook still follow.
            inserted = q.numRowsAffected() > 0;
        });
    }
    if (!inserted)
        qDebug().noquote() << "DesktopOutboxStore: outbox" << id << "is already queued; kept as it was";
    _publishCounts(counts);
    _callHook();
    co_return id;
}

// The body must sit under `body`, since that is where _insert and the cipher look for the
// password. The returned row id lets the caller find the registration again with getRowById.
QCoro::Task<QString> DesktopOutboxStore::enqueueCreatePatient(Json body, bool isSecretary,
                                                              std::optional<IdempotencyKey> key) {
    Json payload = Json::object();
    payload["is_secretary"] = isSecretary;
    payload["body"] = std::move(body);
    co_return co_await _insert(DesktopOutboxTypes::createPatient, std::move(payload), std::move(key));
}

QCoro::Task<void> DesktopOutboxStore::enqueueWritePrescription(Json body, std::optional<IdempotencyKey> key) {
    Json payload = Json::object();
    payload["body"] = std::move(body);
    co_await _insert(DesktopOutboxTypes::writePrescription, std::move(payload), std::move(key));
}

// Queue operations carry no body, just the queue entry and the role, so _insert has nothing to
// seal for them.
QCoro::Task<void> DesktopOutboxStore::_enqueueQueueOp(bool isSecretary, std::int64_t queueId, QString type,
                                                      std::optional<IdempotencyKey> key) {
    Json payload = Json::object();
    payload["queue_id"] = queueId;
    payload["is_secretary"] = isSecretary;
    co_await _insert(std::move(type), std::move(payload), std::move(key));
}

QCoro::Task<void> DesktopOutboxStore::enqueueQueueCall(bool isSecretary, std::int64_t queueId,
                                                       std::optional<IdempotencyKey> key) {
    return _enqueueQueueOp(isSecretary, queueId, DesktopOutboxTypes::queueCall, std::move(key));
}
QCoro::Task<void> DesktopOutboxStore::enqueueQueueStartExam(bool isSecretary, std::int64_t queueId,
                                                            std::optional<IdempotencyKey> key) {
    return _enqueueQueueOp(isSecretary, queueId, DesktopOutboxTypes::queueStartExam, std::move(key));
}
QCoro::Task<void> DesktopOutboxStore::enqueueQueueMarkDone(bool isSecretary, std::int64_t queueId,
                                                           std::optional<IdempotencyKey> key) {
    return _enqueueQueueOp(isSecretary, queueId, DesktopOutboxTypes::queueMarkDone, std::move(key));
}

// Call it without holding the lock: it awaits the key and may take the lock itself to store notes.
// It returns as many rows as it was given and in the same order, which is why callers with one row
// may use front().
QCoro::Task<std::vector<Json>> DesktopOutboxStore::_openPasswords(QSqlDatabase db, std::vector<Json> rows) {
    bool sealed = false;
    for (const Json &row : rows)
        sealed = sealed || DesktopOutboxPasswordCipher::hasSealedPassword(jsonAt(row, "payload"));
    // Rows without a sealed password do not touch the secure store, so a failing store cannot hold
    // them up when they are read alone.
    if (!sealed)
        co_return rows;
    // Two different failures are kept apart: `key` absent without `keyError` means the store
    // answered that there is no key, while `keyError` means it could not answer.
    std::optional<QByteArray> key;
    std::optional<QString> keyError;
    try {
        key = co_await m_database.passwordCipher().existingKey();
    } catch (const std::exception &e) {
        keyError = QString::fromUtf8(e.what());
    }
    std::vector<std::pair<QString, QString>> notes;
    for (Json &row : rows) {
        // A failing keychain is no lost key: the rows keep their sealed passwords, say why they wait,
        // and the read fails below.
        if (keyError && !DesktopOutboxPasswordCipher::hasSealedPassword(jsonAt(row, "payload")))
            continue;
        if (!keyError && DesktopOutboxPasswordCipher::openPayload(row["payload"], key) !=
                             DesktopOutboxPasswordCipher::SealResult::passwordDropped)
            continue;
        // The key is gone (keychain wiped or never kept): the registration goes without its password,
        // the server generates one, and the row says why.
        const QString note =
            keyError ? desktopOutboxPasswordKeyUnavailableMessage() : desktopOutboxPasswordLostMessage();
        // Writing only when the text differs keeps repeated reads of a waiting row from updating
        // the database and raising `m_changes` each time.
        if (jsonOptText(row, "last_error") != note) {
            setRowLastError(row, note);
            notes.emplace_back(jsonText(row, "id"), note);
        }
    }
    if (!notes.empty()) {
        // Only `last_error` is written back; the stored payload keeps its sealed field even when
        // the handed-out row lost it. No count depends on this column, so no recount is needed. A
        // failure here is logged and the read goes on.
        try {
            DesktopStoreCriticalSection lock(m_locked);
            ++m_changes;
            QSqlQuery &q = m_database.statement(db, u"UPDATE outbox SET last_error = ? WHERE id = ?"_s);
            DesktopStatementScope reset(q);
            for (const auto &[id, note] : notes)
                desktopSqlRun(q, {note, id});
        } catch (const std::exception &e) {
            qDebug().noquote() << "DesktopOutboxStore: noting a lost password failed:" << e.what();
        }
    }
    // Thrown after the notes are stored, so the reason is visible on the rows. It fails the whole
    // read: of ten listed rows with one sealed, none is returned while the key cannot be fetched.
    if (keyError)
        throw AppException(desktopOutboxPasswordKeyUnavailableMessage() + u" ("_s + *keyError + u")"_s);
    co_return rows;
}

// The caller holds the lock. With a prescription from 09:00 and a registration from 09:05 both
// pending, the registration is returned first. `exceptId` may be null; otherwise that row is
// passed over.
std::optional<Json> DesktopOutboxStore::_peekNow(const QSqlDatabase &db, const QString *exceptId) {
    // Registrations first, then the oldest row; rowid last keeps rows created in the same
    // microsecond in insertion order. Each is one read along its index, which is already in that
    // order, so neither sorts; the second runs only when there is no registration.
    const QString except = exceptId ? u" AND id <> ?"_s : QString();
    const auto first = [&](const QString &where) -> std::optional<Json> {
        QSqlQuery &q =
            m_database.statement(db, u"SELECT "_s + kRowColumns + u" FROM outbox WHERE "_s + where + except +
                                         u" ORDER BY created_at ASC, rowid ASC LIMIT 1"_s);
        DesktopStatementScope reset(q);
        // The values follow the placeholders: the status comes from `where`, and the excluded id
        // from `except`, which is appended after it.
        desktopSqlRun(q, exceptId ? QVariantList{DesktopOutboxStatus::pending, *exceptId}
                                  : QVariantList{DesktopOutboxStatus::pending});
        return q.next() ? std::optional<Json>(mapRow(q, 0)) : std::nullopt;
    };
    // The type is written out: only then can SQLite use the index that holds registrations only.
    std::optional<Json> row = first(u"status = ? AND type = 'create_patient'"_s);
    if (!row)
        row = first(u"status = ?"_s);
    return row;
}

// The lock covers the read alone and ends with the inner block, because _openPasswords suspends
// and may lock again.
QCoro::Task<std::optional<Json>> DesktopOutboxStore::peekNextPending() {
    QSqlDatabase db = co_await m_database.database();
    std::optional<Json> row;
    {
        DesktopStoreCriticalSection lock(m_locked);
        row = _peekNow(db, nullptr);
    }
    if (!row)
        co_return std::nullopt;
    std::vector<Json> one;
    one.push_back(std::move(*row));
    std::vector<Json> opened = co_await _openPasswords(db, std::move(one));
    co_return std::move(opened.front());
}

qint64 DesktopOutboxStore::_dataVersionNow(const QSqlDatabase &db) {
    QSqlQuery &q = m_database.statement(db, u"PRAGMA data_version"_s);
    DesktopStatementScope reset(q);
    desktopSqlRun(q, {});
    return q.next() ? q.value(0).toLongLong() : -1;
}

// Reads ahead the row that would come next once `id` is gone, so it can be prepared while `id` is
// still being handled. The mark records the state the row was read in; pass it to removeById so it
// survives the removal of `id`.
QCoro::Task<DesktopOutboxStore::EarlyRead> DesktopOutboxStore::peekNextPendingAfter(QString id) {
    QSqlDatabase db = co_await m_database.database();
    EarlyRead read;
    {
        DesktopStoreCriticalSection lock(m_locked);
        // The version first: a commit by another connection between the two reads then shows.
        read.mark = ReadMark{m_changes, _dataVersionNow(db)};
        read.row = _peekNow(db, &id);
    }
    if (!read.row)
        co_return read;
    std::vector<Json> one;
    one.push_back(std::move(*read.row));
    // A note written here (a lost password) counts as a change: the early read is then not used.
    std::vector<Json> opened = co_await _openPasswords(db, std::move(one));
    read.row = std::move(opened.front());
    co_return read;
}

// Finds a row in any status, failed ones included. Absent when the id is unknown or the payload is
// not a JSON object.
QCoro::Task<std::optional<Json>> DesktopOutboxStore::getRowById(QString id) {
    QSqlDatabase db = co_await m_database.database();
    std::optional<Json> row;
    {
        DesktopStoreCriticalSection lock(m_locked);
        QSqlQuery &q =
            m_database.statement(db, u"SELECT "_s + kRowColumns + u" FROM outbox WHERE id = ? LIMIT 1"_s);
        DesktopStatementScope reset(q);
        desktopSqlRun(q, {id});
        if (q.next())
            row = mapRow(q);
    }
    if (!row)
        co_return std::nullopt;
    std::vector<Json> one;
    one.push_back(std::move(*row));
    std::vector<Json> opened = co_await _openPasswords(db, std::move(one));
    co_return std::move(opened.front());
}

// Newest first, the reverse of the sending order. Rows whose payload is no JSON object are left
// out, while text that is not JSON makes the whole list fail.
QCoro::Task<std::vector<Json>> DesktopOutboxStore::listRowsByTypeAndStatuses(QString type,
                                                                             QStringList statuses) {
    QSqlDatabase db = co_await m_database.database();
    std::vector<Json> rows;
    {
        DesktopStoreCriticalSection lock(m_locked);
        QStringList marks;
        QVariantList values{type};
        // One placeholder per status: two give `IN (?, ?)`. The SQL text is the key of the
        // statement cache, so each number of statuses has its own prepared statement.
        for (const QString &s : statuses) {
            marks << u"?"_s;
            values << s;
        }
        QSqlQuery &q = m_database.statement(
            db, u"SELECT "_s + kRowColumns + u" FROM outbox WHERE type = ? AND status IN ("_s +
                    marks.join(u", "_s) + u") ORDER BY created_at DESC, rowid DESC"_s);
        DesktopStatementScope reset(q);
        desktopSqlRun(q, values);
        while (q.next()) {
            if (auto row = mapRow(q))
                rows.push_back(std::move(*row));
        }
    }
    co_return co_await _openPasswords(db, std::move(rows));
}

// Changes just the fields that are set; an unknown id changes nothing and raises no error.
QCoro::Task<void> DesktopOutboxStore::updateRow(QString id, DesktopOutboxRowUpdate update) {
    QSqlDatabase db = co_await m_database.database();
    std::optional<Counts> counts;
    {
        DesktopStoreCriticalSection lock(m_locked);
        ++m_changes;
        // `sets` and `values` must grow in step, with the id bound last. Attempts 3 with a new
        // status gives `SET attempts = ?, status = ? WHERE id = ?` bound to 3, the status and the
        // id. The fixed order of the fields also keeps the number of distinct cached statements
        // small.
        QStringList sets;
        QVariantList values;
        if (update.attempts) {
            sets << u"attempts = ?"_s;
            values << *update.attempts;
        }
        if (update.lastError) {
            sets << u"last_error = ?"_s;
            values << *update.lastError;
        }
        if (update.status) {
            sets << u"status = ?"_s;
            values << *update.status;
        }
        counts = _changeThenCount(db, [&] {
            if (sets.isEmpty())
                return; // nothing given, nothing changed
            values << id;
            QSqlQuery &q =
                m_database.statement(db, u"UPDATE outbox SET "_s + sets.join(u", "_s) + u" WHERE id = ?"_s);
            DesktopStatementScope reset(q);
            desktopSqlRun(q, values);
        });
    }
    _publishCounts(counts);
}

QCoro::Task<void> DesktopOutboxStore::removeById(QString id) {
    return _remove(std::move(id), nullptr);
}

QCoro::Task<void> DesktopOutboxStore::removeById(QString id, ReadMark &keep) {
    return _remove(std::move(id), &keep);
}

// Deletes the row and, when `keep` is given, tries to carry the mark over this deletion, so that a
// row read ahead stays usable although the outbox has changed.
QCoro::Task<void> DesktopOutboxStore::_remove(QString id, ReadMark *keep) {
    QSqlDatabase db = co_await m_database.database();
    std::optional<Counts> counts;
    {
        DesktopStoreCriticalSection lock(m_locked);
        // Asked before `m_changes` is raised, as this deletion's own raise would otherwise count
        // as a change.
        const bool keepable = keep && unchangedSince(*keep);
        qint64 version = -1;
        ++m_changes;
        counts = _changeThenCount(db, [&] {
            QSqlQuery &q = m_database.statement(db, u"DELETE FROM outbox WHERE id = ?"_s);
            DesktopStatementScope reset(q);
            desktopSqlRun(q, {id});
            // Inside the write transaction: no read transaction of its own to begin.
            if (keepable)
                version = _dataVersionNow(db);
        });
        // The DELETE holds the write lock when the version is read, so no other connection can
        // commit in between. A mark of changes 7 and version 4 becomes 8 and 4 if the version
        // still reads 4; if it reads 5, another connection wrote and the mark is reset to an empty
        // one.
        if (keep)
            *keep = keepable && version == keep->dataVersion ? ReadMark{m_changes, version} : ReadMark{};
    }
    _publishCounts(counts);
}

namespace {
// Follows the same rule as `attempts` in mapRow: anything that is not a number counts as 0.
int countValue(const QVariant &c) {
    if (isIntegerVariant(c))
        return static_cast<int>(c.toLongLong());
    return static_cast<int>(parseDecimalInt(c.toString()).value_or(0));
}
} // namespace

int DesktopOutboxStore::_countNow(const QSqlDatabase &db, const QString &status) {
    // The triggers' table gives the count in one keyed read; a file of a newer schema is counted.
    QSqlQuery &q = m_database.statement(db, m_database.keepsOutboxCounts()
                                                ? u"SELECT n AS c FROM outbox_counts WHERE status = ?"_s
                                                : u"SELECT COUNT(*) AS c FROM outbox WHERE status = ?"_s);
    DesktopStatementScope reset(q);
    desktopSqlRun(q, {status});
    // The triggers create a row in `outbox_counts` when a status first appears, so no row means no
    // operation has that status.
    if (!q.next())
        return 0;
    return countValue(q.value(0));
}

DesktopOutboxStore::Counts DesktopOutboxStore::_countsNow(const QSqlDatabase &db) {
    if (!m_database.keepsOutboxCounts())
        return Counts{_countNow(db, DesktopOutboxStatus::pending),
                      _countNow(db, DesktopOutboxStatus::failed)};
    QSqlQuery &q = m_database.statement(db, u"SELECT status, n FROM outbox_counts WHERE status IN (?, ?)"_s);
    DesktopStatementScope reset(q);
    desktopSqlRun(q, {DesktopOutboxStatus::pending, DesktopOutboxStatus::failed});
    Counts counts;
    while (q.next()) {
        // The query returns just these two statuses, so whatever is not pending is failed. A
        // status without a row keeps the initial value in Counts.
        const QString status = q.value(0).toString();
        (status == DesktopOutboxStatus::pending ? counts.pending : counts.failed) = countValue(q.value(1));
    }
    return counts;
}

// Takes no lock: it writes nothing, and nothing suspends between running the statement and reading
// its result.
QCoro::Task<int> DesktopOutboxStore::pendingCount() {
    QSqlDatabase db = co_await m_database.database();
    co_return _countNow(db, DesktopOutboxStatus::pending);
}

QCoro::Task<int> DesktopOutboxStore::failedCount() {
    QSqlDatabase db = co_await m_database.database();
    co_return _countNow(db, DesktopOutboxStatus::failed);
}

// Runs `change` and returns the counts after it, or nothing when counting failed. Errors of the
// change or of the commit are thrown after a rollback, so a caller that gets a result knows the
// change is stored.
std::optional<DesktopOutboxStore::Counts>
DesktopOutboxStore::_changeThenCount(QSqlDatabase &db, const std::function<void()> &change) {
    // One transaction for the change and the counts that follow it: the counts match the change
    // exactly, and the file is locked once instead of three times.
    QSqlQuery &begin = m_database.statement(db, u"BEGIN"_s);
    // BEGIN is refused when a transaction is already open on the connection, for example. The
    // change then runs all the same, and the COMMIT and ROLLBACK below are skipped, so a
    // transaction begun elsewhere is not ended here.
    const bool inTransaction = begin.exec();
    begin.finish();
    const auto rollback = [&] {
        QSqlQuery &q = m_database.statement(db, u"ROLLBACK"_s);
        q.exec();
        q.finish();
    };
    try {
        change();
    } catch (...) {
        if (inTransaction)
            rollback();
        throw;
    }
    // Counts only feed the display, so a failure to read them is logged and the change is still
    // committed.
    std::optional<Counts> counts;
    try {
        counts = _countsNow(db);
    } catch (const std::exception &e) {
        qDebug().noquote() << "DesktopOutboxStore: counts refresh failed:" << e.what();
    }
    if (inTransaction) {
        QSqlQuery &commit = m_database.statement(db, u"COMMIT"_s);
        const bool committed = commit.exec();
        // Taken before finish() and the rollback, so the message is the one from the COMMIT.
        const QString detail = commit.lastError().text();
        commit.finish();
        // A COMMIT that fails, as on a busy file, can leave the transaction open. Without the
        // rollback the next BEGIN would be refused.
        if (!committed) {
            rollback();
            throw AppException(u"خطأ في قاعدة البيانات المحلية: "_s + detail);
        }
    }
    return counts;
}

// Without counts the status service keeps the numbers it last had, rather than dropping to zero.
void DesktopOutboxStore::_publishCounts(const std::optional<Counts> &counts) {
    if (!counts)
        return;
    m_status.setPendingOutgoing(counts->pending);
    m_status.setFailedOutgoing(counts->failed);
}

// Deletes failed operations for good and returns how many; pending ones stay. The hook runs even
// when nothing was deleted.
QCoro::Task<int> DesktopOutboxStore::clearFailedOutboxRows() {
    QSqlDatabase db = co_await m_database.database();
    int deleted = 0;
    std::optional<Counts> counts;
    {
        DesktopStoreCriticalSection lock(m_locked);
        ++m_changes;
        counts = _changeThenCount(db, [&] {
            QSqlQuery &q = m_database.statement(db, u"DELETE FROM outbox WHERE status = ?"_s);
            DesktopStatementScope reset(q);
            desktopSqlRun(q, {DesktopOutboxStatus::failed});
            // Rows touched by triggers are not included: three failed rows give 3, although the
            // delete trigger also updates `outbox_counts` three times.
            deleted = q.numRowsAffected();
        });
    }
    _publishCounts(counts);
    _callHook();
    co_return deleted;
}

// Records in the stored payload that the operation went out. The status does not change, so no
// recount is needed and the single UPDATE is its own transaction. The lock lasts until the end of
// the function, so no co_await may be added below it.
QCoro::Task<void> DesktopOutboxStore::markSent(QString id) {
    QSqlDatabase db = co_await m_database.database();
    DesktopStoreCriticalSection lock(m_locked);
    ++m_changes;
    // Edits the stored text as it is: a sealed password stays sealed, the key order stays.
    QSqlQuery &q = m_database.statement(
        db, u"UPDATE outbox SET payload = json_set(payload, '$.sent', json('true')) WHERE id = ?"_s);
    DesktopStatementScope reset(q);
    desktopSqlRun(q, {id});
}

// Puts failed rows back to pending with a fresh attempt count. `created_at` is kept, so a row from
// 08:00 again goes before one of the same kind from 09:00. `last_error` also stays until something
// overwrites it.
QCoro::Task<int> DesktopOutboxStore::retryFailedOutboxRows() {
    QSqlDatabase db = co_await m_database.database();
    int changed = 0;
    std::optional<Counts> counts;
    {
        DesktopStoreCriticalSection lock(m_locked);
        ++m_changes;
        counts = _changeThenCount(db, [&] {
            QSqlQuery &q =
                m_database.statement(db, u"UPDATE outbox SET status = ?, attempts = 0 WHERE status = ?"_s);
            DesktopStatementScope reset(q);
            // The first value is the new status and the second the one to match; swapped, they
            // would turn every pending row into a failed one.
            desktopSqlRun(q, {DesktopOutboxStatus::pending, DesktopOutboxStatus::failed});
            changed = q.numRowsAffected();
        });
    }
    _publishCounts(counts);
    _callHook();
    co_return changed;
}

// Does not pass errors on: if the file cannot be opened or read, the numbers shown stay as they
// were. As the first use of the database it also opens the file and runs the legacy import, so
// imported rows are already counted.
QCoro::Task<void> DesktopOutboxStore::refreshCounts() {
    try {
        QSqlDatabase db = co_await m_database.database();
        _publishCounts(_countsNow(db));
    } catch (const std::exception &e) {
        qDebug().noquote() << "DesktopOutboxStore: counts refresh failed:" << e.what();
    } catch (...) {
        qDebug() << "DesktopOutboxStore: counts refresh failed";
    }
}

} // namespace velmora
