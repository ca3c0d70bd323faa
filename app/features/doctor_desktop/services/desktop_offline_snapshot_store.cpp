/*
 * Reads and writes cached text rows in `sync_kv`, and uses them to show a registration that is
 * still waiting to be sent in today's queue. Small payloads go through the shared connection,
 * large ones through a short-lived connection on a worker thread. m_backgroundWrite ties the two
 * paths together: put and get both wait on it once the database is open, so neither overtakes a
 * large write. The queue helper reads the snapshot, checks its owner and looks for a duplicate,
 * adds one row, writes it back and only then asks the status service for a refresh.
 */
#include "desktop_offline_snapshot_store.h"

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "desktop_local_database.h"
#include "desktop_sql.h"
#include "desktop_sync_status_service.h"
#include "desktop_sync_worker.h"
#include "di/service_locator.h"

#include "core/network/server_call_failure.h"
#include "core/utils/off_thread.h"

#include <QCoroFuture>
#include <QDebug>
#include <QPromise>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <exception>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

DesktopOfflineSnapshotStore::DesktopOfflineSnapshotStore(DesktopLocalDatabase &database)
    : m_database(database) {}

// User 42 gives `42_true` or `42_false`. The same text is stored in the queue snapshot's `account`
// field and compared on reading, so with another form the snapshots already stored would count as
// another user's.
QString DesktopOfflineSnapshotStore::accountKey(std::int64_t userId, bool isSecretary) {
    return QString::number(userId) + u'_' + (isSecretary ? u"true"_s : u"false"_s);
}

QString DesktopOfflineSnapshotStore::queueTodayKey(std::int64_t userId, bool isSecretary) {
    return u"sync_queue_today_"_s + accountKey(userId, isSecretary);
}

namespace {

// A payload this large (a clinic's whole patients list reaches 10 MB) is written through a
// connection of its own on a worker thread: on the UI thread it held the window for a quarter of a
// second. The file is in WAL mode, so the UI thread's connection goes on reading meanwhile.
constexpr qsizetype kWriteOffUiThreadFrom = 256 * 1024;

const QString kPutSql = u"INSERT OR REPLACE INTO sync_kv (cache_key, payload, updated_at) VALUES (?, ?, ?)"_s;

// Runs on a worker thread; throws AppException like the UI thread's statements.
bool putThroughOwnConnection(const QString &file, const QVariantList &values) {
    // Connection names are shared by the whole process, and adding a name already in use replaces
    // that connection. The counter gives each write its own name and is atomic because worker
    // threads may run this code.
    static std::atomic<quint64> serial{0};
    const QString name = u"velmora_snapshot_writer_"_s + QString::number(++serial);
    // Kept as text outside the block, so that an error is thrown only after the connection has
    // been removed.
    std::optional<QString> failure;
    {
        // Qt allows a connection to be used only in the thread that created it, so this one is
        // created, used and removed within a single call.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(file);
        // SQLite waits up to 5 seconds for a lock held by another connection before the statement
        // fails as busy.
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (!db.open()) {
            failure = u"تعذر فتح قاعدة البيانات المحلية: "_s + db.lastError().text();
        } else {
            QSqlQuery q(db);
            try {
                desktopSqlExec(q, kPutSql, values);
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
        }
        db.close();
    }
    // Must come after the block: Qt wants no QSqlDatabase or QSqlQuery of this name alive when it
    // is removed.
    QSqlDatabase::removeDatabase(name);
    if (failure)
        throw AppException(*failure);
    return true;
}

} // namespace

QCoro::Task<void> DesktopOfflineSnapshotStore::_afterBackgroundWrite() {
    // Another large write may have started while this one was awaited: wait until none is left.
    while (m_backgroundWrite.isRunning()) {
        // A copy, because m_backgroundWrite may be replaced by another write's future while this
        // coroutine is suspended.
        QFuture<void> running = m_backgroundWrite;
        co_await running;
    }
}

QCoro::Task<void> DesktopOfflineSnapshotStore::put(QString key, QString payload) {
    if (key.isEmpty())
        co_return;
    // Opening comes first also for large payloads: the worker opens the file by its path and
    // relies on the schema being there.
    QSqlDatabase db = co_await m_database.database();
    // Writes land in the order they were asked for, whichever thread runs them.
    co_await _afterBackgroundWrite();
    const QVariantList values{key, payload, nowLocalTimestampText()};
    // size() counts UTF-16 units, so the limit is 262144 units; a payload of 262143 still takes
    // the shared connection below.
    if (payload.size() >= kWriteOffUiThreadFrom) {
        QPromise<void> done;
        // isRunning() turns true only with start(). Nothing suspends between the end of the wait
        // and that call, so no other put can slip in and start a second large write.
        m_backgroundWrite = done.future();
        done.start();
        // Captures copies, because the lambda runs on another thread; the path is asked for here,
        // before the switch.
        auto write = [file = m_database.filePath(), values] { return putThroughOwnConnection(file, values); };
        std::exception_ptr failure;
        try {
            co_await runOffUiThread(std::move(write));
        } catch (...) {
            failure = std::current_exception();
        }
        // Finished on failure too, otherwise every later put and get would wait forever. The
        // future carries no error: only the caller of this put sees it.
        done.finish();
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    DesktopStoreCriticalSection lock(m_locked);
    QSqlQuery &q = m_database.statement(db, kPutSql);
    DesktopStatementScope reset(q);
    desktopSqlRun(q, values);
}

QCoro::Task<std::optional<QString>> DesktopOfflineSnapshotStore::get(QString key) {
    if (key.isEmpty())
        co_return std::nullopt;
    QSqlDatabase db = co_await m_database.database();
    co_await _afterBackgroundWrite();
    DesktopStoreCriticalSection lock(m_locked);
    QSqlQuery &q = m_database.statement(db, u"SELECT payload FROM sync_kv WHERE cache_key = ?"_s);
    DesktopStatementScope reset(q);
    desktopSqlRun(q, {key});
    if (!q.next())
        co_return std::nullopt;
    // A payload stored as anything but text, such as a blob or a number, counts as absent.
    const QVariant v = q.value(0);
    if (v.isNull() || v.metaType().id() != QMetaType::QString)
        co_return std::nullopt;
    QString text = v.toString();
    if (text.isEmpty())
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<void> appendLocalPendingPatientToQueueSnapshot(DesktopOfflineSnapshotStore *store,
                                                           DesktopSyncStatusService *status,
                                                           std::int64_t userId, QString outboxId,
                                                           bool isSecretary, QString name, QString phone) {
    if (!store || outboxId.isEmpty())
        co_return;
    const QString key = DesktopOfflineSnapshotStore::queueTodayKey(userId, isSecretary);
    const QString account = DesktopOfflineSnapshotStore::accountKey(userId, isSecretary);
    try {
        const std::optional<QString> text = co_await store->get(key);
        Json doc;
        Json rows = Json::array();
        if (text && !text->isEmpty()) {
            std::optional<Json> decoded = parseJson(*text);
            // Another user's snapshot (or something unreadable) is left alone.
            if (!decoded || !decoded->is_object() || jsonTextForm(jsonAt(*decoded, "account")) != account)
                co_return;
            doc = std::move(*decoded);
            // A snapshot of the right account whose `rows` is missing or not an array goes on with
            // an empty list; its other fields are kept.
            if (jsonAt(doc, "rows").is_array())
                rows = doc["rows"];
        } else {
            doc = Json::object();
            doc["account"] = toStd(account);
            doc["rows"] = Json::array();
            doc["saved_at"] = toStd(nowLocalTimestampText());
        }
        // The outbox id in a row is what makes a repeated call harmless: a match ends here, with
        // neither a write nor a refresh.
        for (const Json &row : rows) {
            if (!row.is_object())
                continue;
            const Json &pending = jsonAt(row, "desktop_pending_outbox_id");
            if (!pending.is_null() && jsonTextForm(pending) == outboxId)
                co_return; // already there
        }
        const std::int64_t provisionalId = desktopSyntheticPatientUserIdFromOutboxId(outboxId);
        // The patient and the queue entry carry the same provisional id, computed from the outbox
        // id.
        Json patient = Json::object();
        patient["id"] = provisionalId;
        patient["name"] = toStd(name);
        patient["phone"] = toStd(phone);
        Json waiting = Json::object();
        waiting["id"] = provisionalId;
        waiting["queue_number"] = toStd(u"جديد"_s);
        waiting["status"] = "waiting";
        waiting["patient"] = std::move(patient);
        waiting["desktop_pending_outbox_id"] = toStd(outboxId);
        rows.push_back(std::move(waiting));
        doc["rows"] = std::move(rows);
        doc["saved_at"] = toStd(nowLocalTimestampText());
        co_await store->put(key, toJsonText(doc));
    } catch (const std::exception &e) {
        qDebug().noquote() << "appendLocalPendingPatientToQueueSnapshot:" << e.what();
        co_return;
    } catch (...) {
        qDebug() << "appendLocalPendingPatientToQueueSnapshot: unknown failure";
        co_return;
    }
    // Reached only after the write succeeded; without a status service the row is stored all the
    // same.
    if (status)
        status->requestQueueListRefresh();
}

QCoro::Task<void> appendLocalPendingPatientToQueueSnapshot(std::int64_t userId, QString outboxId,
                                                           bool isSecretary, QString name, QString phone) {
    DesktopOfflineSnapshotStore *store = nullptr;
    DesktopSyncStatusService *status = nullptr;
    try {
        if (sl().isRegistered<DesktopOfflineSnapshotStore>())
            store = &sl().get<DesktopOfflineSnapshotStore>();
        if (sl().isRegistered<DesktopSyncStatusService>())
            status = &sl().get<DesktopSyncStatusService>();
    } catch (const std::exception &e) {
        qDebug().noquote() << "appendLocalPendingPatientToQueueSnapshot:" << e.what();
    }
    // A store left at nullptr ends the call at its first check, while a missing status service
    // only skips the refresh.
    co_await appendLocalPendingPatientToQueueSnapshot(store, status, userId, std::move(outboxId), isSecretary,
                                                      std::move(name), std::move(phone));
}

} // namespace velmora
