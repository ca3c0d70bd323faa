// The pending and failed counts of the outbox stay exact through every kind of change, in a new file
// and in one written by an earlier schema, compared with COUNT(*) over the file itself.
#include "support/test_helpers.h"
#include "sync_test_env.h"

#include <QtTest>

using namespace velmora;
using namespace velmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Takes an outbox store through enqueues, status changes, removals, a REPLACE and a reopen, and
// after each step compares the store's counts and the numbers held by the status service with a
// COUNT(*) over the file. The same run is repeated on a hand-written version 2 file, and two
// shorter tests check the upgrade itself and a file marked with user_version 9. An old file has to
// be written before the store is first used, because its CREATE TABLE statements fail where the
// tables already exist.
struct Truth {
    int pending = 0;
    int failed = 0;
};

Truth countedInFile(SyncEnv &env) {
    RawDb raw(env.dbPath());
    return {raw.scalar(u"SELECT COUNT(*) FROM outbox WHERE status = 'pending'"_s).toInt(),
            raw.scalar(u"SELECT COUNT(*) FROM outbox WHERE status = 'failed'"_s).toInt()};
}

// The store's answers, and what it last published to the status service, against the file.
void checkExact(SyncEnv &env, const char *step) {
    const Truth truth = countedInFile(env);
    const auto pending = await(env.outbox->pendingCount());
    const auto failed = await(env.outbox->failedCount());
    // A failed QVERIFY2 normally returns from this helper only, so the calling test can run on;
    // the step text says which change broke the counts. The ok() test comes first because the
    // values are dereferenced below.
    QVERIFY2(pending.ok() && failed.ok(), step);
    QVERIFY2(*pending.value == truth.pending,
             qPrintable(u"%1: pending %2, file %3"_s.arg(QLatin1StringView(step))
                            .arg(*pending.value)
                            .arg(truth.pending)));
    QVERIFY2(
        *failed.value == truth.failed,
        qPrintable(
            u"%1: failed %2, file %3"_s.arg(QLatin1StringView(step)).arg(*failed.value).arg(truth.failed)));
    QVERIFY2(env.status->pendingOutgoing() == truth.pending, step);
    QVERIFY2(env.status->failedOutgoing() == truth.failed, step);
}

// Equal timestamps are settled by rowid. Registrations get no priority here, unlike in the store's
// own peekNextPending().
QString oldestPendingId(SyncEnv &env) {
    RawDb raw(env.dbPath());
    return raw.scalar(u"SELECT id FROM outbox WHERE status = 'pending' ORDER BY created_at, rowid LIMIT 1"_s)
        .toString();
}

void setStatus(SyncEnv &env, const QString &id, const QString &status) {
    DesktopOutboxRowUpdate update;
    update.status = status;
    QVERIFY(!awaitVoid(env.outbox->updateRow(id, update)));
}

// A file as schema version 2 left it: outbox, both indexes, sync_kv, no counts.
void writeVersionTwoFile(SyncEnv &env, const QStringList &statuses) {
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(env.supportFolder());
    RawDb raw(env.dbPath());
    raw.exec(u"CREATE TABLE outbox (id TEXT NOT NULL PRIMARY KEY, type TEXT NOT NULL, status TEXT NOT NULL, "
             "created_at TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT, "
             "payload TEXT NOT NULL)"_s);
    raw.exec(u"CREATE INDEX idx_outbox_pending ON outbox (status, created_at)"_s);
    raw.exec(u"CREATE INDEX idx_outbox_pending_type ON outbox (status, type, created_at)"_s);
    raw.exec(u"CREATE TABLE sync_kv (cache_key TEXT NOT NULL PRIMARY KEY, payload TEXT NOT NULL, "
             "updated_at TEXT NOT NULL)"_s);
    // The index becomes the seconds, padded to two digits: row 2 is old2 at 10:00:02.000, so list
    // order is also age order.
    for (int i = 0; i < statuses.size(); ++i)
        raw.exec(
            u"INSERT INTO outbox (id, type, status, created_at, payload) VALUES (?, 'queue_call', ?, ?, "
            "'{\"queue_id\":4,\"is_secretary\":false}')"_s,
            {u"old%1"_s.arg(i), statuses.at(i), u"2024-01-01T10:00:%1.000"_s.arg(i, 2, 10, QChar(u'0'))});
    // A new SQLite file has user_version 0, so the file must be stamped to pass as version 2.
    raw.exec(u"PRAGMA user_version = 2"_s);
}

} // namespace

class TestOutboxCounts : public QObject {
    Q_OBJECT
  private slots:
    void countsFollowEveryChange_data();
    void countsFollowEveryChange();
    void versionTwoFileIsUpgradedWithExactCounts();
    void newerFileIsCountedWithoutTheCountsTable();
};

void TestOutboxCounts::countsFollowEveryChange_data() {
    QTest::addColumn<bool>("fromVersionTwo");
    QTest::newRow("new file") << false;
    QTest::newRow("file upgraded from version 2") << true;
}

// One run through every change the store makes (and a REPLACE on its connection), checked after each.
void TestOutboxCounts::countsFollowEveryChange() {
    QFETCH(bool, fromVersionTwo);
    SyncEnv env;
    if (fromVersionTwo)
        writeVersionTwoFile(env, {u"pending"_s, u"failed"_s, u"pending"_s});
    // The status service is compared too, so the counts are published before any change is made.
    QVERIFY(!awaitVoid(env.outbox->refreshCounts()));
    checkExact(env, "opened");

    for (int i = 0; i < 3; ++i)
        QVERIFY(!awaitVoid(env.outbox->enqueueQueueCall(false, 10 + i)));
    Json body = Json::object();
    body["name"] = "Ali";
    body["password"] = "secret-1";
    QVERIFY(await(env.outbox->enqueueCreatePatient(body, false)).ok());
    checkExact(env, "enqueued");

    // The id is kept because the following steps return to this same row, while oldestPendingId()
    // moves on once the row has failed.
    const QString first = oldestPendingId(env);
    setStatus(env, first, DesktopOutboxStatus::failed);
    checkExact(env, "marked failed");
    // Setting the status a row already has must move nothing: in the new file the counts stay at 3
    // pending and 1 failed.
    setStatus(env, first, DesktopOutboxStatus::failed);
    checkExact(env, "marked failed again");
    DesktopOutboxRowUpdate attemptsOnly;
    attemptsOnly.attempts = 3;
    attemptsOnly.lastError = u"HTTP 503"_s;
    QVERIFY(!awaitVoid(env.outbox->updateRow(first, attemptsOnly)));
    checkExact(env, "attempts and error only");
    setStatus(env, first, DesktopOutboxStatus::pending);
    checkExact(env, "put back to pending");
    // Each call looks up the oldest pending row afresh, so two different rows fail; the new file
    // goes from 4 pending and 0 failed to 2 and 2.
    setStatus(env, oldestPendingId(env), DesktopOutboxStatus::failed);
    setStatus(env, oldestPendingId(env), DesktopOutboxStatus::failed);
    checkExact(env, "two more failed");

    QVERIFY(!awaitVoid(env.outbox->removeById(oldestPendingId(env))));
    checkExact(env, "pending row removed");
    QVERIFY(!awaitVoid(env.outbox->removeById(u"no-such-row"_s)));
    checkExact(env, "unknown row removed");

    {
        // A REPLACE deletes the row it replaces: the counts must see that delete too.
        const auto db = await(env.db->database());
        QVERIFY(db.ok());
        QSqlQuery q(*db.value);
        // SQLite fires delete triggers for a REPLACE only with recursive_triggers on, a setting of
        // each connection, so the statement has to run on the store's own connection.
        QVERIFY(q.prepare(u"INSERT OR REPLACE INTO outbox (id, type, status, created_at, payload) "
                          "VALUES (?, 'queue_call', 'failed', '2024-01-02T10:00:00.000', '{}')"_s));
        // Reusing a pending row's id forces the key conflict: the new file goes from 1 pending and
        // 2 failed to 0 and 3.
        q.addBindValue(oldestPendingId(env));
        QVERIFY(q.exec());
    }
    // The SQL above went past the store, so the status service learns of it only through this
    // refresh.
    QVERIFY(!awaitVoid(env.outbox->refreshCounts()));
    checkExact(env, "replaced with a failed row");

    const auto cleared = await(env.outbox->clearFailedOutboxRows());
    QVERIFY(cleared.ok() && *cleared.value > 0);
    checkExact(env, "failed rows cleared");

    env.reopen();
    QVERIFY(!awaitVoid(env.outbox->refreshCounts()));
    checkExact(env, "reopened");
    // The new file has no pending rows left here and skips the loop; the upgraded one still has
    // two to remove.
    while (countedInFile(env).pending > 0)
        QVERIFY(!awaitVoid(env.outbox->removeById(oldestPendingId(env))));
    checkExact(env, "emptied");
    QVERIFY(!awaitVoid(env.outbox->enqueueQueueMarkDone(true, 7)));
    checkExact(env, "enqueued after emptying");
}

void TestOutboxCounts::versionTwoFileIsUpgradedWithExactCounts() {
    SyncEnv env;
    // A status the store never writes is kept out of both counts.
    writeVersionTwoFile(env, {u"pending"_s, u"failed"_s, u"pending"_s, u"pending"_s, u"failed"_s, u"done"_s});
    // The first call on the store opens the file and so runs the upgrade; the raw checks below
    // depend on that.
    QCOMPARE(*await(env.outbox->pendingCount()).value, 3);
    QCOMPARE(*await(env.outbox->failedCount()).value, 2);
    RawDb raw(env.dbPath());
    QCOMPARE(raw.scalar(u"PRAGMA user_version"_s).toInt(), DesktopLocalDatabase::kSchemaVersion);
    QCOMPARE(raw.scalar(u"SELECT COUNT(*) FROM outbox"_s).toInt(), 6);
    QCOMPARE(raw.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"_s).toInt(), 3);
}

void TestOutboxCounts::newerFileIsCountedWithoutTheCountsTable() {
    SyncEnv env;
    writeVersionTwoFile(env, {u"pending"_s, u"failed"_s, u"pending"_s});
    {
        RawDb raw(env.dbPath());
        raw.exec(u"PRAGMA user_version = 9"_s);
    }
    QCOMPARE(*await(env.outbox->pendingCount()).value, 2);
    QCOMPARE(*await(env.outbox->failedCount()).value, 1);
    QVERIFY(!awaitVoid(env.outbox->enqueueQueueCall(false, 3)));
    // The enqueue publishes both numbers, 2 + 1 pending and 1 failed, although this file has no
    // counts table.
    QCOMPARE(env.status->pendingOutgoing(), 3);
    QCOMPARE(env.status->failedOutgoing(), 1);
    RawDb raw(env.dbPath());
    // A file with a higher version must not gain the table.
    QCOMPARE(raw.scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE name = 'outbox_counts'"_s).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestOutboxCounts)
#include "tst_outbox_counts.moc"
