// Snapshots in sync_kv, the waiting row of a registration still in the outbox, and provisional ids.
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "support/test_helpers.h"
#include "sync_test_env.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;
using namespace Qt::Literals::StringLiterals;

// Runs the snapshot store on a database file and judges it from two sides: through the store's own
// get and through RawDb, which reads and writes the same file directly. Tests with a _data method
// run once for each row of its table. The later tests go one level up, to the function that
// appends a waiting patient to today's queue snapshot and announces it through the status service,
// and to the negative id derived from an outbox id. A false result from awaitVoid is taken as
// success throughout.
class TestSnapshotStore : public QObject {
    Q_OBJECT
  private slots:
    void putTwiceKeepsOneRowWithTheSecondText();
    void aLargeWriteLeavesTheEventLoopRunningAndKeepsTheOrder();
    void getGivesNothing_data();
    void getGivesNothing();
    void queueTodayKey();
    void appendPendingPatient_data();
    void appendPendingPatient();
    void appendWithoutStoreOrIdDoesNothing();
    void syntheticPatientId_data();
    void syntheticPatientId();
};

void TestSnapshotStore::putTwiceKeepsOneRowWithTheSecondText() {
    // Time stands still until advanceMs, so the two puts are exactly 1500 ms apart. On a real
    // clock they could fall on the same timestamp and the last comparison would fail.
    FixedClock clock(QDateTime(QDate(2024, 6, 2), QTime(10, 0)));
    SyncEnv env;
    QVERIFY(!awaitVoid(env.snapshots->put(u"sync_patients_list_v1"_s, u"first"_s)));
    // Opened after the first put, when the file and the sync_kv table exist.
    RawDb raw(env.dbPath());
    const QString firstAt = raw.scalar(u"SELECT updated_at FROM sync_kv"_s).toString();
    clock.advanceMs(1500);
    QVERIFY(!awaitVoid(env.snapshots->put(u"sync_patients_list_v1"_s, u"second"_s)));
    QCOMPARE(raw.scalar(u"SELECT COUNT(*) FROM sync_kv"_s).toInt(), 1);
    // The first star takes the value of the finished call, the second takes the text out of the
    // optional that get returns.
    QCOMPARE(**await(env.snapshots->get(u"sync_patients_list_v1"_s)).value, u"second"_s);
    // Compared as strings, which works only while updated_at is written in a form that sorts by
    // time.
    QVERIFY(raw.scalar(u"SELECT updated_at FROM sync_kv"_s).toString() > firstAt);
    // An empty key writes nothing.
    QVERIFY(!awaitVoid(env.snapshots->put(QString(), u"x"_s)));
    QCOMPARE(raw.scalar(u"SELECT COUNT(*) FROM sync_kv"_s).toInt(), 1);
}

void TestSnapshotStore::aLargeWriteLeavesTheEventLoopRunningAndKeepsTheOrder() {
    SyncEnv env;
    // Opens the database beforehand, so the turns counted below belong to the write and not to the
    // set-up.
    await(env.db->database());
    const QString key = u"sync_patients_list_v1"_s;
    // 4,194,304 characters of two bytes each, in UTF-16 and in UTF-8 alike, so about 8 MB to
    // write.
    const QString large(4 * 1024 * 1024, u'م');
    int turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] { ++turns; });
    // An interval of 0 fires on each turn of the event loop. A write that blocked this thread
    // would leave the counter at 0.
    turn.start(0);
    // Started, not awaited: the large text goes to a worker, a read and a small write asked for
    // after it wait for it.
    QCoro::Task<void> first = env.snapshots->put(key, large);
    // A QCoro task starts running when it is called, so put, get and put are requested in this
    // order before any of them is awaited.
    QCoro::Task<std::optional<QString>> readBetween = env.snapshots->get(key);
    QCoro::Task<void> second = env.snapshots->put(key, u"بعدها"_s);
    QVERIFY(!awaitVoid(std::move(first)));
    QVERIFY(turns > 0); // the event loop ran while the text was written
    const auto between = await(std::move(readBetween));
    QVERIFY(between.ok() && *between.value);
    // The length is enough to tell the writes apart: the first text has 4,194,304 characters, the
    // second has five.
    QCOMPARE((*between.value)->size(), large.size());
    QVERIFY(!awaitVoid(std::move(second)));
    QCOMPARE(**await(env.snapshots->get(key)).value, u"بعدها"_s);
    QCOMPARE(RawDb(env.dbPath()).scalar(u"SELECT COUNT(*) FROM sync_kv"_s).toInt(), 1);
}

void TestSnapshotStore::getGivesNothing_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored"); // invalid: no row
    // The row with the empty key does hold "x", so getting nothing shows that the key is turned
    // down and not that the row is absent.
    QTest::newRow("empty key") << QString() << QVariant(u"x"_s);
    QTest::newRow("missing row") << u"k"_s << QVariant();
    QTest::newRow("empty text") << u"k"_s << QVariant(u""_s);
    // A QByteArray is bound as a blob, so the column holds a value that is not text.
    QTest::newRow("not text") << u"k"_s << QVariant(QByteArray("\x01\x02", 2));
}

void TestSnapshotStore::getGivesNothing() {
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    SyncEnv env;
    // Creates the table first; the raw INSERT below would fail without it.
    await(env.db->database());
    if (stored.isValid())
        RawDb(env.dbPath())
            .exec(u"INSERT INTO sync_kv VALUES (?, ?, 't')"_s, {key.isEmpty() ? u""_s : key, stored});
    auto out = await(env.snapshots->get(key));
    // Nothing found is a successful call with an empty optional, not an error.
    QVERIFY(out.ok());
    QVERIFY(!out.value->has_value());
}

// The flag is part of the key, so one id has two separate snapshots, one for true and one for
// false.
void TestSnapshotStore::queueTodayKey() {
    QCOMPARE(DesktopOfflineSnapshotStore::queueTodayKey(17, false), u"sync_queue_today_17_false"_s);
    QCOMPARE(DesktopOfflineSnapshotStore::queueTodayKey(4, true), u"sync_queue_today_4_true"_s);
}

void TestSnapshotStore::appendPendingPatient_data() {
    QTest::addColumn<QString>("existing"); // empty: no snapshot
    QTest::addColumn<int>("calls");        // how many times the same row id is appended
    QTest::addColumn<QString>("expected"); // expected document, saved_at replaced by "*"
    QTest::addColumn<int>("refreshes");

    // Both ids are the part of the outbox id before the underscore, negated: 1714551234567890_42
    // gives -1714551234567890. The full outbox id stays in desktop_pending_outbox_id.
    const QString row =
        uR"({"id":-1714551234567890,"queue_number":"جديد","status":"waiting","patient":{"id":-1714551234567890,"name":"سارة","phone":"07711110000"},"desktop_pending_outbox_id":"1714551234567890_42"})"_s;
    QTest::newRow("no snapshot yet") << QString() << 1
                                     << uR"({"account":"17_false","rows":[)"_s + row +
                                            uR"(],"saved_at":"*"})"_s
                                     << 1;
    // The second call neither adds a row nor signals: two calls, one row, one refresh.
    QTest::newRow("same row twice") << QString() << 2
                                    << uR"({"account":"17_false","rows":[)"_s + row +
                                           uR"(],"saved_at":"*"})"_s
                                    << 1;
    // Elements and fields the function does not know, here "junk" and "extra", survive in their
    // places. The comparison is textual, so the order of the fields counts too.
    QTest::newRow("appended after server rows")
        << uR"({"account":"17_false","rows":[{"id":5,"status":"called"},"junk"],"saved_at":"2024-01-01T08:00:00.000","extra":1})"_s
        << 1
        << uR"({"account":"17_false","rows":[{"id":5,"status":"called"},"junk",)"_s + row +
               uR"(],"saved_at":"*","extra":1})"_s
        << 1;
    QTest::newRow("rows not a list") << uR"({"account":"17_false","rows":7,"saved_at":"x"})"_s << 1
                                     << uR"({"account":"17_false","rows":[)"_s + row +
                                            uR"(],"saved_at":"*"})"_s
                                     << 1;
    // The account inside the document is 17_true while the key belongs to 17_false, so the
    // document stays as it was, saved_at included.
    QTest::newRow("another user's snapshot") << uR"({"account":"17_true","rows":[],"saved_at":"x"})"_s << 1
                                             << uR"({"account":"17_true","rows":[],"saved_at":"x"})"_s << 0;
    // Text that does not parse is left alone and not replaced by a new document.
    QTest::newRow("unreadable snapshot") << u"{oops"_s << 1 << u"{oops"_s << 0;
}

void TestSnapshotStore::appendPendingPatient() {
    QFETCH(QString, existing);
    QFETCH(int, calls);
    QFETCH(QString, expected);
    QFETCH(int, refreshes);
    SyncEnv env;
    const QString key = DesktopOfflineSnapshotStore::queueTodayKey(17, false);
    if (!existing.isEmpty())
        awaitVoid(env.snapshots->put(key, existing));
    // Created after the put of the existing snapshot, so only signals from the appends are
    // counted.
    QSignalSpy spy(env.status.get(), &DesktopSyncStatusService::queueListRefreshNonceChanged);
    for (int i = 0; i < calls; ++i)
        QVERIFY(!awaitVoid(appendLocalPendingPatientToQueueSnapshot(env.snapshots.get(), env.status.get(), 17,
                                                                    u"1714551234567890_42"_s, false,
                                                                    u"سارة"_s, u"07711110000"_s)));
    QString stored = **await(env.snapshots->get(key)).value;
    if (expected.contains(u"\"saved_at\":\"*\""_s)) {
        // Written now: a fresh timestamp, replaced by "*" for the comparison.
        Json doc = parseJson(stored).value();
        QVERIFY(jsonText(doc, "saved_at").startsWith(u"20"_s));
        // Guards the row that begins with an old saved_at: replacing it by "*" unchecked would
        // hide a timestamp that was never renewed.
        QVERIFY(jsonText(doc, "saved_at") != u"2024-01-01T08:00:00.000"_s);
        doc["saved_at"] = "*";
        stored = toJsonText(doc);
    }
    QCOMPARE(stored, expected);
    QCOMPARE(spy.count(), refreshes);
    // The nonce starts at 0 and rises by one with each signal, so both counts must agree.
    QCOMPARE(env.status->queueListRefreshNonce(), refreshes);
}

void TestSnapshotStore::appendWithoutStoreOrIdDoesNothing() {
    SyncEnv env;
    QVERIFY(!awaitVoid(appendLocalPendingPatientToQueueSnapshot(nullptr, env.status.get(), 1, u"1_1"_s, false,
                                                                u"a"_s, u"b"_s)));
    QVERIFY(!awaitVoid(appendLocalPendingPatientToQueueSnapshot(env.snapshots.get(), env.status.get(), 1,
                                                                QString(), false, u"a"_s, u"b"_s)));
    QCOMPARE(env.status->queueListRefreshNonce(), 0);
    QVERIFY(
        !await(env.snapshots->get(DesktopOfflineSnapshotStore::queueTodayKey(1, false))).value->has_value());
    // A broken database ends the operation silently.
    QFile::remove(env.dbPath());
    QDir().mkpath(env.dbPath()); // a folder where the file should be
    // The folder is met only by a newly opened database; the earlier connection belongs to the
    // removed file.
    env.reopen();
    QVERIFY(!awaitVoid(appendLocalPendingPatientToQueueSnapshot(env.snapshots.get(), env.status.get(), 1,
                                                                u"1_1"_s, false, u"a"_s, u"b"_s)));
    QCOMPARE(env.status->queueListRefreshNonce(), 0);
}

void TestSnapshotStore::syntheticPatientId_data() {
    QTest::addColumn<QString>("outboxId");
    QTest::addColumn<qint64>("expected"); // 0: some negative number, checked for stability
    QTest::newRow("empty") << QString() << qint64(-1);
    QTest::newRow("outbox id") << u"1714551234567890_90511137"_s << qint64(-1714551234567890);
    QTest::newRow("no underscore") << u"123"_s << qint64(-123);
    // Zero cannot be negated into a negative id, so this head takes the same way as one that is no
    // number.
    QTest::newRow("zero head hashes") << u"0_5"_s << qint64(0);
    QTest::newRow("text head hashes") << u"abc_5"_s << qint64(0);
    // A head that is already negative is kept; negating -77 would give a positive id that could be
    // a server's.
    QTest::newRow("negative head stays negative") << u"-77_1"_s << qint64(-77);
}

void TestSnapshotStore::syntheticPatientId() {
    QFETCH(QString, outboxId);
    QFETCH(qint64, expected);
    const qint64 id = desktopSyntheticPatientUserIdFromOutboxId(outboxId);
    QVERIFY(id < 0);
    if (expected != 0)
        QCOMPARE(id, expected);
    else
        QCOMPARE(desktopSyntheticPatientUserIdFromOutboxId(QString(outboxId)), id);
    // 9007199254740991 is 2^53 - 1, the limit up to which a double holds every integer exactly, so
    // the id survives JSON readers that keep numbers as doubles.
    QVERIFY(id >= -9007199254740991LL);
}

QTEST_GUILESS_MAIN(TestSnapshotStore)
#include "tst_snapshot_store.moc"
