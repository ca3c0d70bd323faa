// The outbox over a real SQLite file: order, ids, mapping, counts, the hook and sealed passwords.
#include "core/network/server_call_failure.h"
#include "features/doctor_desktop/services/desktop_outbox_password_cipher.h"
#include "support/test_helpers.h"
#include "sync_test_env.h"

#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>
#include <qt6keychain/keychain.h>

using namespace velmora;
using namespace velmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A keychain that refuses every request.
class BrokenSecureStore : public SecureStore {
  public:
    // The throw comes first, yet the co_return after it must stay: it makes this function a
    // coroutine, so the error travels inside the task and surfaces where the task is awaited, not
    // at the call itself.
    QCoro::Task<std::optional<QString>> read(const QString &) override {
        throw std::runtime_error("keychain locked");
        co_return std::nullopt;
    }
    QCoro::Task<void> write(const QString &, const QString &) override {
        throw std::runtime_error("keychain locked");
        co_return;
    }
    QCoro::Task<void> remove(const QString &) override { co_return; }
};

// Json keeps members in the order they are set, and some tests compare the whole text, so this
// order matters: a password sits between phone and gender. A body read back from the store has to
// show it in that same place.
Json registrationBody(const QString &password = u"Sirr-9921-Q"_s) {
    Json body = Json::object();
    body["name"] = "زينب حسن";
    body["phone"] = "07801234567";
    // An empty password leaves the member out altogether instead of storing an empty text. Tests
    // use registrationBody(u""_s) both to queue a registration without a password and as the
    // expected body once a password is lost.
    if (!password.isEmpty())
        body["password"] = toStd(password);
    body["gender"] = "female";
    body["add_to_queue"] = true;
    return body;
}

// Every row in the order peekNextPending hands them out, deleting each. At every step the early read
// made for the row (as the sync worker makes it while the row is sent) must name the row that comes
// next, and stay good through that row's own delete only.
std::vector<Json> drain(SyncEnv &env) {
    std::vector<Json> order;
    // Empty only on the first turn, when no earlier row has been handed out and there is nothing
    // to compare with.
    std::optional<DesktopOutboxStore::EarlyRead> early;
    for (;;) {
        auto next = await(env.outbox->peekNextPending());
        // A read error ends the loop just as an empty outbox does. The callers compare the count
        // or the ids they get, so rows cut off this way show up there.
        if (!next.ok() || !next.value->has_value())
            break;
        // Compares the complete row, not just its id, so an early read with an outdated payload or
        // attempts value would be caught too.
        if (early && early->row != *next.value) {
            qWarning() << "the early read named another row than the next one";
            // An empty list cannot match what any caller expects, so the calling test fails and
            // this warning says why.
            return {};
        }
        order.push_back(**next.value);
        const QString id = jsonText(**next.value, "id");
        // Must run before the delete below: it asks for the row that follows id while id is still
        // in the table, the position the sync worker is in during a send.
        early = *await(env.outbox->peekNextPendingAfter(id)).value;
        // Taken before the delete so the two halves of the rule are told apart: the mark holds
        // while the row is still there, and the same mark, handed to removeById, still holds once
        // it is gone.
        const bool before = env.outbox->unchangedSince(early->mark);
        awaitVoid(env.outbox->removeById(id, early->mark));
        if (!before || !env.outbox->unchangedSince(early->mark)) {
            qWarning() << "the early read did not stay good through its row's delete";
            return {};
        }
    }
    // After the last row the early read itself exists but its row must be empty. The loop cannot
    // check this, because it stops before comparing once nothing is left.
    if (early && early->row) {
        qWarning() << "the early read named a row after the last one";
        return {};
    }
    return order;
}

// Writes a row around the store, so neither the pending and failed counts nor the sync hook notice
// it. The outbox table must already exist, which is why callers await env.db->database() first.
// Payload and attempts are QVariant so a test can store text, a number or a blob. All rows made
// here share one created_at, so nothing but insertion order tells them apart in time.
QString insertRaw(SyncEnv &env, const QString &id, const QVariant &payload, const QVariant &attempts = 0,
                  const QString &status = u"pending"_s, const QString &type = u"queue_call"_s) {
    RawDb(env.dbPath())
        .exec(
            u"INSERT INTO outbox (id, type, status, created_at, attempts, last_error, payload) VALUES (?, ?, ?, ?, ?, NULL, ?)"_s,
            {id, type, status, u"2020-01-01T00:00:00.000"_s, attempts, payload});
    return id;
}

} // namespace

// Qt Test runs the private slots one by one, and a slot named with _data feeds the slot of the
// same name without it. Each test builds its own database and status service; the sync request
// hook is the one thing set on the class itself, and so shared between tests.
class TestOutboxStore : public QObject {
    Q_OBJECT
  private slots:
    // Runs after every test function and every data row, also after a failed one. The hooks set
    // below capture local variables by reference, so a hook left in place would write into a
    // finished test's stack frame when the next test queues something.
    void cleanup() { DesktopOutboxStore::setSyncRequestHook({}); }
    void registrationsGoFirstThenOldest();
    void nextRowOrderIsExplicit_data();
    void nextRowOrderIsExplicit();
    void sameKeyQueuedTwiceKeepsOneRow();
    void keyThatWentOutMarksTheRowSent_data();
    void keyThatWentOutMarksTheRowSent();
    void markSentKeepsTheSealedPassword();
    void retryPutsFailedRowsBackToPending_data();
    void retryPutsFailedRowsBackToPending();
    void idsAreUniqueWithinOneMicrosecond();
    void systemClockTimestampsNeverGoBackwards();
    void payloadShapes_data();
    void payloadShapes();
    void enqueueRaisesPendingCountAndCallsHook_data();
    void enqueueRaisesPendingCountAndCallsHook();
    void updateRowSetsOnlyGivenColumns_data();
    void updateRowSetsOnlyGivenColumns();
    void removeAndClearFailed();
    void earlyReadIsStaleAfterAnyChange_data();
    void earlyReadIsStaleAfterAnyChange();
    void clearWithoutFailedRowsStillRefreshesAndCallsHook();
    void listByTypeAndStatusesNewestFirst();
    void rowMapping_data();
    void rowMapping();
    void payloadThatIsNotJsonFailsTheRead();
    void passwordNeverRestsInClear();
    void passwordKeyGoneHandsRowOutWithoutPassword();
    void keychainRefusingAtEnqueueStillQueuesTheRegistration();
    void keychainErrorKeepsTheKeyAndTheSealedPassword();
};

// The fixed clock moves one millisecond between calls, giving prescription 0, first registration
// 1, queue call 2, second registration 3. Expected out: 1, 3, 0, 2, which is registrations by age
// and then the rest by age.
void TestOutboxStore::registrationsGoFirstThenOldest() {
    FixedClock clock(QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    SyncEnv env;
    // awaitVoid returns the exception pointer of the finished task, so a null result, and hence
    // the negation, means success.
    QVERIFY(!awaitVoid(env.outbox->enqueueWritePrescription({{"patient_name", "أ"}, {"paper_size", "A5"}})));
    clock.advanceMs(1);
    auto reg = await(env.outbox->enqueueCreatePatient(registrationBody(), false));
    clock.advanceMs(1);
    QVERIFY(!awaitVoid(env.outbox->enqueueQueueCall(true, 41)));
    clock.advanceMs(1);
    auto reg2 = await(env.outbox->enqueueCreatePatient(registrationBody(u""_s), true));

    QStringList types;
    for (const Json &row : drain(env))
        types << jsonText(row, "type") + u':' + jsonText(row, "id");
    QCOMPARE(types.size(), 4);
    // The registration ids come from the enqueue results, so this checks which registration comes
    // first and not merely that one does.
    QCOMPARE(types[0], u"create_patient:"_s + *reg.value);
    QCOMPARE(types[1], u"create_patient:"_s + *reg2.value);
    QVERIFY(types[2].startsWith(u"write_prescription:"_s));
    QVERIFY(types[3].startsWith(u"queue_call:"_s));
}

void TestOutboxStore::nextRowOrderIsExplicit_data() {
    // Rows "id type status created_at", inserted in this order; the ids in the order they come out.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("reverseUnordered");
    // reg1 is the newest of the three by an hour and still leaves first; rx1 and q1 follow, one
    // second apart.
    const QStringList newerRegistration{u"rx1 write_prescription pending 2024-01-01T08:00:00.000"_s,
                                        u"q1 queue_call pending 2024-01-01T08:00:01.000"_s,
                                        u"reg1 create_patient pending 2024-01-01T09:00:00.000"_s};
    // With equal timestamps the type still decides first, giving c and d, and within each group
    // the insertion order decides, giving c d a b.
    const QStringList sameInstant{u"a queue_call pending 2024-01-01T08:00:00.000"_s,
                                  u"b write_prescription pending 2024-01-01T08:00:00.000"_s,
                                  u"c create_patient pending 2024-01-01T08:00:00.000"_s,
                                  u"d create_patient pending 2024-01-01T08:00:00.000"_s};
    // Insertion order disagrees with created_at here. Registrations come out as r1 (2 January)
    // then r2 (4 January), the rest as y (1st), z (2nd), x (3rd), so sorting by rowid alone would
    // fail.
    const QStringList olderInsertedLater{u"x write_prescription pending 2024-01-03T08:00:00.000"_s,
                                         u"y queue_call pending 2024-01-01T08:00:00.000"_s,
                                         u"r2 create_patient pending 2024-01-04T08:00:00.000"_s,
                                         u"z write_prescription pending 2024-01-02T08:00:00.000"_s,
                                         u"r1 create_patient pending 2024-01-02T09:00:00.000"_s};
    // Both failed rows are older than p and one is a registration, so either would leave first if
    // status were ignored.
    const QStringList failedSkipped{u"f create_patient failed 2023-12-01T08:00:00.000"_s,
                                    u"p queue_mark_done pending 2024-01-01T08:00:00.000"_s,
                                    u"g write_prescription failed 2023-12-02T08:00:00.000"_s};
    // Each case runs twice with the same expected ids. An order that merely happened to come out
    // right would change in the reversed run.
    for (const bool reverse : {false, true}) {
        // SQLite's switch that reverses every order a statement leaves open must change nothing.
        const char *suffix = reverse ? ", unordered reversed" : "";
        QTest::addRow("registration newer than the rest%s", suffix)
            << newerRegistration << u"reg1 rx1 q1"_s << reverse;
        QTest::addRow("same instant: insertion order%s", suffix) << sameInstant << u"c d a b"_s << reverse;
        QTest::addRow("older rows inserted later%s", suffix)
            << olderInsertedLater << u"r1 r2 y z x"_s << reverse;
        QTest::addRow("failed rows skipped%s", suffix) << failedSkipped << u"p"_s << reverse;
    }
}

void TestOutboxStore::nextRowOrderIsExplicit() {
    QFETCH(QStringList, rows);
    QFETCH(QString, expected);
    QFETCH(bool, reverseUnordered);
    SyncEnv env;
    QSqlDatabase db = *await(env.db->database()).value;
    QSqlQuery pragma(db);
    QVERIFY(pragma.exec(u"PRAGMA reverse_unordered_selects = "_s + (reverseUnordered ? u"1"_s : u"0"_s)));
    for (const QString &row : rows) {
        // Split at single spaces, so no field may contain one; the timestamps use T between date
        // and time for that reason too.
        const QStringList f = row.split(u' ');
        RawDb(env.dbPath())
            .exec(
                u"INSERT INTO outbox (id, type, status, created_at, attempts, payload) VALUES (?, ?, ?, ?, 0, '{}')"_s,
                {f[0], f[1], f[2], f[3]});
    }
    QStringList order;
    for (const Json &row : drain(env))
        order << jsonText(row, "id");
    QCOMPARE(order.join(u' '), expected);
}

// The key's text becomes the row id, so queuing again under the same key finds the id taken. The
// second call succeeds with the same id and changes nothing in the stored row.
void TestOutboxStore::sameKeyQueuedTwiceKeepsOneRow() {
    SyncEnv env;
    int hookCalls = 0;
    DesktopOutboxStore::setSyncRequestHook([&] { ++hookCalls; });
    const IdempotencyKey key = IdempotencyKey::create();
    auto first = await(env.outbox->enqueueCreatePatient(registrationBody(), false, key));
    // The second call differs in name, password and the secretary flag, so overwriting or merging
    // any of them would show in the payload checks below.
    Json other = registrationBody(u""_s);
    other["name"] = "اسم آخر";
    auto second = await(env.outbox->enqueueCreatePatient(other, true, key));
    QVERIFY(first.ok());
    QVERIFY(second.ok()); // no constraint error reaches the caller
    QCOMPARE(*first.value, key.text());
    QCOMPARE(*second.value, key.text());
    QCOMPARE(RawDb(env.dbPath()).scalar(u"SELECT COUNT(*) FROM outbox"_s).toInt(), 1);
    QCOMPARE(env.status->pendingOutgoing(), 1);
    // The hook runs for the repeated call as well, although that call adds no row.
    QCOMPARE(hookCalls, 2);
    // The first row stays as it was queued.
    const Json row = **await(env.outbox->getRowById(key.text())).value;
    QCOMPARE(jsonAt(jsonAt(row, "payload"), "body"), registrationBody());
    QCOMPARE(jsonAt(jsonAt(row, "payload"), "is_secretary"), Json(false));
    // Other operations under the same key are not queued either.
    QVERIFY(!awaitVoid(env.outbox->enqueueQueueCall(false, 7, key)));
    QCOMPARE(RawDb(env.dbPath()).scalar(u"SELECT COUNT(*) FROM outbox"_s).toInt(), 1);
}

void TestOutboxStore::keyThatWentOutMarksTheRowSent_data() {
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<bool>("wentOut");
    QTest::newRow("no key") << false << false;
    QTest::newRow("key never sent") << true << false;
    QTest::newRow("key sent without an answer") << true << true;
}

// A queued row records whether its key may already have reached the server. Only a key on which
// noteSent was called gives the payload a sent member; a fresh key and no key at all give the same
// payload without it.
void TestOutboxStore::keyThatWentOutMarksTheRowSent() {
    QFETCH(bool, withKey);
    QFETCH(bool, wentOut);
    SyncEnv env;
    const IdempotencyKey key = IdempotencyKey::create();
    const IdempotencyKey copy = key; // the online attempt holds a copy; the note reaches every copy
    // noteSent is called on the copy while the enqueue below gets the original, so the case passes
    // only if both share the note.
    if (wentOut)
        copy.noteSent();
    const QString id = *await(env.outbox->enqueueCreatePatient(registrationBody(), false,
                                                               withKey ? std::optional(key) : std::nullopt))
                            .value;
    const Json payload = jsonAt(**await(env.outbox->getRowById(id)).value, "payload");
    // When the key never went out the member is absent, not false, so readers can test for its
    // presence.
    QCOMPARE(payload.contains("sent"), wentOut);
    if (wentOut)
        QCOMPARE(payload["sent"], Json(true));
}

// markSent changes the payload of a row whose password is stored sealed. The sealed part must
// survive that change, still open on the next read, and not be written back as plain text.
void TestOutboxStore::markSentKeepsTheSealedPassword() {
    SyncEnv env;
    const QString secret = u"Sealed-After-Mark-7"_s;
    const QString id = *await(env.outbox->enqueueCreatePatient(registrationBody(secret), true)).value;
    QVERIFY(!awaitVoid(env.outbox->markSent(id)));
    QVERIFY(!awaitVoid(env.outbox->markSent(id))); // twice changes nothing more
    const Json payload = jsonAt(**await(env.outbox->getRowById(id)).value, "payload");
    QStringList keys;
    // The exact list of keys shows that sent is added after the existing members, that it appears
    // once after two calls, and that no sealing field leaks into the payload handed out.
    for (const auto &item : payload.items())
        keys << QString::fromStdString(item.key());
    QCOMPARE(keys, (QStringList{u"is_secretary"_s, u"body"_s, u"sent"_s}));
    QCOMPARE(jsonAt(payload, "body"), registrationBody(secret));
    QVERIFY(!env.diskBytes().contains(secret.toUtf8()));
}

void TestOutboxStore::retryPutsFailedRowsBackToPending_data() {
    QTest::addColumn<int>("failedRows");
    QTest::newRow("two failed") << 2;
    QTest::newRow("none failed") << 0;
}

void TestOutboxStore::retryPutsFailedRowsBackToPending() {
    QFETCH(int, failedRows);
    SyncEnv env;
    // Awaited only for its effect: the database has to be open before insertRaw writes to the
    // table.
    await(env.db->database());
    insertRaw(env, u"waiting"_s, uR"({"queue_id":1})"_s, 3);
    for (int i = 0; i < failedRows; ++i)
        insertRaw(env, u"failed"_s + QString::number(i), uR"({"queue_id":2})"_s, 8, u"failed"_s);
    // Sets the text on every row, the pending one included, so the checks below can see that a
    // retry leaves last_error alone.
    RawDb(env.dbPath()).exec(u"UPDATE outbox SET last_error = 'HTTP 503'"_s);
    int hookCalls = 0;
    int pendingSeenByHook = -1;
    DesktopOutboxStore::setSyncRequestHook([&] {
        ++hookCalls;
        pendingSeenByHook = env.status->pendingOutgoing();
    });
    // Raw inserts bypass the status service, so the failed count is set by hand. The retry must
    // then bring both counts in line with the table: with two failed rows, pending becomes 3 and
    // failed 0.
    env.status->setFailedOutgoing(failedRows);

    QCOMPARE(*await(env.outbox->retryFailedOutboxRows()).value, failedRows);
    QCOMPARE(env.status->pendingOutgoing(), 1 + failedRows);
    QCOMPARE(env.status->failedOutgoing(), 0);
    // One call for the whole retry, not one per row, and also when no row had failed. The value
    // seen inside the hook shows that the counts are refreshed before it runs.
    QCOMPARE(hookCalls, 1);
    QCOMPARE(pendingSeenByHook, 1 + failedRows);
    for (int i = 0; i < failedRows; ++i) {
        const Json row = **await(env.outbox->getRowById(u"failed"_s + QString::number(i))).value;
        QCOMPARE(jsonText(row, "status"), u"pending"_s);
        // The failed rows were stored with 8 attempts; a retry starts them again from 0.
        QCOMPARE(_jsonInt(jsonAt(row, "attempts")), 0);
        QCOMPARE(jsonText(row, "last_error"), u"HTTP 503"_s); // the reason stays readable
    }
    // A row that was still pending keeps its attempts.
    QCOMPARE(_jsonInt(jsonAt(**await(env.outbox->getRowById(u"waiting"_s)).value, "attempts")), 3);
}

// The rows' order rests on created_at: with the system clock, a later call never gets an earlier
// text, also when the calls straddle a millisecond (a few hundred thousand calls cross many).
void TestOutboxStore::systemClockTimestampsNeverGoBackwards() {
    // No FixedClock here: the test is about the real clock. The texts are compared as strings, the
    // way created_at sorts in the table, and two equal texts in a row are allowed.
    QString previous = nowLocalTimestampText();
    for (int i = 0; i < 300000; ++i) {
        QString next = nowLocalTimestampText();
        if (next < previous)
            QFAIL(qPrintable(previous + u" then "_s + next));
        previous = std::move(next);
    }
}

void TestOutboxStore::idsAreUniqueWithinOneMicrosecond() {
    // With the clock frozen, all 50 ids share their first part, so only the number after the
    // underscore can keep them apart.
    FixedClock clock(QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    SyncEnv env;
    // The id counts in microseconds while the clock gives milliseconds, hence the factor 1000.
    const QString micros = QString::number(clock.now().toMSecsSinceEpoch() * 1000);
    const QRegularExpression shape(u"^(\\d+)_(\\d+)$"_s);
    QSet<QString> ids;
    for (int i = 0; i < 50; ++i) {
        auto id = await(env.outbox->enqueueCreatePatient(registrationBody(u""_s), false));
        QVERIFY(id.ok());
        const auto m = shape.match(*id.value);
        QVERIFY2(m.hasMatch(), qPrintable(*id.value));
        QCOMPARE(m.captured(1), micros);
        // The second part stays below 2147483647, the largest signed 32-bit value. It is parsed as
        // a 64-bit number so that a larger one would fail the check instead of overflowing.
        QVERIFY(m.captured(2).toLongLong() < 2147483647LL);
        ids.insert(*id.value);
    }
    QCOMPARE(ids.size(), 50);
    // A repeated id would be taken for an already queued row and not inserted, so a count of 50
    // confirms that each call really added one.
    QCOMPARE(env.status->pendingOutgoing(), 50);
}

// The payload column is compared as exact text, so member order, the absence of spaces and
// unescaped Arabic letters are all part of what is fixed here.
void TestOutboxStore::payloadShapes_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("payload");
    QTest::newRow("registration")
        << u"create"_s << u"create_patient"_s
        << uR"({"is_secretary":true,"body":{"name":"زينب حسن","phone":"07801234567","gender":"female","add_to_queue":true}})"_s;
    QTest::newRow("prescription")
        << u"rx"_s << u"write_prescription"_s
        << uR"({"body":{"patient_name":"علي","paper_size":"A5","patient_user_id":9,"diagnosis":"زكام"}})"_s;
    QTest::newRow("call") << u"call"_s << u"queue_call"_s << uR"({"queue_id":77,"is_secretary":false})"_s;
    QTest::newRow("start exam") << u"start"_s << u"queue_start_exam"_s
                                << uR"({"queue_id":78,"is_secretary":true})"_s;
    QTest::newRow("done") << u"done"_s << u"queue_mark_done"_s
                          << uR"({"queue_id":79,"is_secretary":false})"_s;
}

// The arguments below repeat the values in the data rows, for example 77 with false for the call.
// Changing one side means changing the other.
void TestOutboxStore::payloadShapes() {
    QFETCH(QString, kind);
    QFETCH(QString, type);
    QFETCH(QString, payload);
    SyncEnv env;
    std::exception_ptr error;
    if (kind == u"create"_s)
        error = await(env.outbox->enqueueCreatePatient(registrationBody(u""_s), true)).error;
    else if (kind == u"rx"_s)
        error = awaitVoid(env.outbox->enqueueWritePrescription(
            {{"patient_name", "علي"}, {"paper_size", "A5"}, {"patient_user_id", 9}, {"diagnosis", "زكام"}}));
    else if (kind == u"call"_s)
        error = awaitVoid(env.outbox->enqueueQueueCall(false, 77));
    else if (kind == u"start"_s)
        error = awaitVoid(env.outbox->enqueueQueueStartExam(true, 78));
    else
        error = awaitVoid(env.outbox->enqueueQueueMarkDone(false, 79));
    QVERIFY(!error);

    // Read through a separate raw connection, because the store's own reads map the row and would
    // hide how it is really stored.
    RawDb raw(env.dbPath());
    QSqlQuery q =
        raw.exec(u"SELECT type, status, attempts, last_error IS NULL, payload, created_at FROM outbox"_s);
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), type);
    QCOMPARE(q.value(1).toString(), u"pending"_s);
    QCOMPARE(q.value(2).toInt(), 0);
    QVERIFY(q.value(3).toBool());
    QCOMPARE(q.value(4).toString(), payload);
    // The first 23 characters are the date and time down to milliseconds, as in
    // 2024-05-01T09:00:00.000; whatever follows them is not checked.
    QVERIFY(QDateTime::fromString(q.value(5).toString().left(23), Qt::ISODateWithMs).isValid());
}

void TestOutboxStore::enqueueRaisesPendingCountAndCallsHook_data() {
    QTest::addColumn<int>("kind");
    for (int k = 0; k < 5; ++k)
        QTest::newRow(qPrintable(QString::number(k))) << k;
}

void TestOutboxStore::enqueueRaisesPendingCountAndCallsHook() {
    QFETCH(int, kind);
    SyncEnv env;
    // Queued before the hook is set, so it does not count as a hook call, and the pending count
    // has to go from 1 to 2 and not merely become 1.
    awaitVoid(env.outbox->enqueueQueueCall(false, 1));
    int hookCalls = 0;
    // Starts at a value no count can have, so a hook that never ran is not mistaken for one that
    // saw zero.
    int pendingSeenByHook = -1;
    DesktopOutboxStore::setSyncRequestHook([&] {
        ++hookCalls;
        pendingSeenByHook = env.status->pendingOutgoing();
    });
    QCOMPARE(env.status->pendingOutgoing(), 1);
    std::exception_ptr error;
    switch (kind) {
    case 0:
        error = await(env.outbox->enqueueCreatePatient(registrationBody(), false)).error;
        break;
    case 1:
        error =
            awaitVoid(env.outbox->enqueueWritePrescription({{"patient_name", "x"}, {"paper_size", "A5"}}));
        break;
    case 2:
        error = awaitVoid(env.outbox->enqueueQueueCall(false, 5));
        break;
    case 3:
        error = awaitVoid(env.outbox->enqueueQueueStartExam(false, 5));
        break;
    default:
        error = awaitVoid(env.outbox->enqueueQueueMarkDone(false, 5));
    }
    QVERIFY(!error);
    QCOMPARE(env.status->pendingOutgoing(), 2);
    QCOMPARE(hookCalls, 1);
    QCOMPARE(pendingSeenByHook, 2); // counts first, then the hook
}

void TestOutboxStore::updateRowSetsOnlyGivenColumns_data() {
    QTest::addColumn<bool>("setAttempts");
    QTest::addColumn<bool>("setError");
    QTest::addColumn<bool>("setStatus");
    QTest::addColumn<QString>("expected"); // attempts|last_error|status
    QTest::newRow("status only") << false << false << true << u"3|earlier|failed"_s;
    QTest::newRow("attempts and error") << true << true << false << u"4|HTTP 503|pending"_s;
    QTest::newRow("nothing given") << false << false << false << u"3|earlier|pending"_s;
    QTest::newRow("all three") << true << true << true << u"4|HTTP 503|failed"_s;
}

// A field left unset in DesktopOutboxRowUpdate must leave its column as it was, rather than write
// null or zero.
void TestOutboxStore::updateRowSetsOnlyGivenColumns() {
    QFETCH(bool, setAttempts);
    QFETCH(bool, setError);
    QFETCH(bool, setStatus);
    QFETCH(QString, expected);
    SyncEnv env;
    awaitVoid(env.outbox->enqueueQueueCall(false, 5));
    const QString id = jsonText(**await(env.outbox->peekNextPending()).value, "id");
    // Gives attempts and last_error values that differ from a new row's, so a later update that
    // wrongly resets them becomes visible: "status only" must still show 3 and earlier.
    DesktopOutboxRowUpdate first;
    first.attempts = 3;
    first.lastError = u"earlier"_s;
    QVERIFY(!awaitVoid(env.outbox->updateRow(id, first)));

    DesktopOutboxRowUpdate update;
    if (setAttempts)
        update.attempts = 4;
    if (setError)
        update.lastError = u"HTTP 503"_s;
    if (setStatus)
        update.status = u"failed"_s;
    QVERIFY(!awaitVoid(env.outbox->updateRow(id, update)));
    const Json row = **await(env.outbox->getRowById(id)).value;
    QCOMPARE(QString::number(_jsonInt(jsonAt(row, "attempts"))) + u'|' + jsonText(row, "last_error") + u'|' +
                 jsonText(row, "status"),
             expected);
    // A status change moves the row from the pending to the failed count at once; updates to
    // attempts or last_error leave both counts alone.
    QCOMPARE(env.status->failedOutgoing(), setStatus ? 1 : 0);
    QCOMPARE(env.status->pendingOutgoing(), setStatus ? 0 : 1);
}

void TestOutboxStore::removeAndClearFailed() {
    SyncEnv env;
    for (int i = 1; i <= 4; ++i)
        awaitVoid(env.outbox->enqueueQueueCall(false, i));
    // The four rows may share a millisecond, so the test relies on their number and not on which
    // one comes first. Two are then failed and one removed, leaving 1 pending and 2 failed.
    auto rows = await(env.outbox->listRowsByTypeAndStatuses(u"queue_call"_s, {u"pending"_s})).value.value();
    QCOMPARE(rows.size(), size_t(4));
    DesktopOutboxRowUpdate failed;
    failed.status = u"failed"_s;
    awaitVoid(env.outbox->updateRow(jsonText(rows[0], "id"), failed));
    awaitVoid(env.outbox->updateRow(jsonText(rows[1], "id"), failed));
    awaitVoid(env.outbox->removeById(jsonText(rows[2], "id")));
    QCOMPARE(env.status->pendingOutgoing(), 1);
    QCOMPARE(env.status->failedOutgoing(), 2);

    auto cleared = await(env.outbox->clearFailedOutboxRows());
    QCOMPARE(*cleared.value, 2);
    QCOMPARE(env.status->failedOutgoing(), 0);
    QCOMPARE(*await(env.outbox->pendingCount()).value, 1);
    // The remaining pending row must survive the clear; the count alone would not show which row
    // was kept.
    QVERIFY(await(env.outbox->getRowById(jsonText(rows[3], "id"))).value->has_value());
}

void TestOutboxStore::earlyReadIsStaleAfterAnyChange_data() {
    // A change between the early read and its use; "none" leaves the read good.
    QTest::addColumn<QString>("change");
    // "clear failed" and "retry failed" run with no failed row in the table and are still expected
    // to spoil the mark, so the rule does not depend on a row really having changed.
    for (const char *change : {"none", "enqueue", "update", "remove other", "mark sent", "clear failed",
                               "retry failed", "other connection", "read only"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

void TestOutboxStore::earlyReadIsStaleAfterAnyChange() {
    QFETCH(QString, change);
    SyncEnv env;
    for (int i = 1; i <= 3; ++i)
        awaitVoid(env.outbox->enqueueQueueCall(false, i));
    const auto rows = *await(env.outbox->listRowsByTypeAndStatuses(u"queue_call"_s, {u"pending"_s})).value;
    const QString sent = jsonText(rows[2], "id"); // the oldest
    const QString other = jsonText(rows[0], "id");
    // The listing is newest first, so with rows[2] being sent, rows[1] is next. rows[0] is the one
    // changed below, which shows that a change to a row the early read did not name spoils it as
    // well.
    const auto early = *await(env.outbox->peekNextPendingAfter(sent)).value;
    QVERIFY(env.outbox->unchangedSince(early.mark));
    QVERIFY(early.row);
    QCOMPARE(jsonText(*early.row, "id"), jsonText(rows[1], "id"));

    DesktopOutboxRowUpdate update;
    update.lastError = u"x"_s;
    if (change == u"enqueue")
        awaitVoid(env.outbox->enqueueQueueCall(false, 9));
    else if (change == u"update")
        awaitVoid(env.outbox->updateRow(other, update));
    else if (change == u"remove other")
        awaitVoid(env.outbox->removeById(other));
    else if (change == u"mark sent")
        awaitVoid(env.outbox->markSent(other));
    else if (change == u"clear failed")
        await(env.outbox->clearFailedOutboxRows());
    else if (change == u"retry failed")
        await(env.outbox->retryFailedOutboxRows());
    else if (change == u"other connection")
        RawDb(env.dbPath()).exec(u"UPDATE outbox SET attempts = 3 WHERE id = ?"_s, {other});
    else if (change == u"read only") {
        // Reads alone must not spoil the mark, otherwise any look at the outbox during a send
        // would waste the early read.
        await(env.outbox->peekNextPending());
        await(env.outbox->getRowById(other));
        await(env.outbox->pendingCount());
    }
    // The sent row's delete is where the mark is last checked, another connection's commits too.
    auto mark = early.mark;
    awaitVoid(env.outbox->removeById(sent, mark));
    const bool fresh = change == u"none" || change == u"read only";
    QCOMPARE(env.outbox->unchangedSince(mark), fresh);
    // A plain delete of another row spoils it as any change does.
    if (fresh) {
        // Here removeById gets no mark, so unlike the sent row's own delete it counts as an
        // ordinary change.
        awaitVoid(env.outbox->removeById(other));
        QVERIFY(!env.outbox->unchangedSince(mark));
    }
}

// A clear that deletes nothing returns 0 but still does the follow-up work: it recounts from the
// table, taking pending from 9 to 1, and calls the hook once.
void TestOutboxStore::clearWithoutFailedRowsStillRefreshesAndCallsHook() {
    SyncEnv env;
    awaitVoid(env.outbox->enqueueQueueCall(false, 3));
    // A stale count, as after a change made by another process: the clear corrects it.
    env.status->setPendingOutgoing(9);
    int hookCalls = 0;
    DesktopOutboxStore::setSyncRequestHook([&] { ++hookCalls; });
    auto cleared = await(env.outbox->clearFailedOutboxRows());
    QCOMPARE(*cleared.value, 0);
    QCOMPARE(hookCalls, 1);
    QCOMPARE(env.status->pendingOutgoing(), 1);
    QCOMPARE(*await(env.outbox->pendingCount()).value, 1);
}

void TestOutboxStore::listByTypeAndStatusesNewestFirst() {
    FixedClock clock(QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    SyncEnv env;
    QStringList created;
    // Each round queues a registration, then two rows of other types 5 ms later. The registrations
    // end up 10 ms apart, which makes their order certain, and the other rows must be filtered
    // out.
    for (int i = 0; i < 3; ++i) {
        created << *await(env.outbox->enqueueCreatePatient(registrationBody(u""_s), false)).value;
        clock.advanceMs(5);
        awaitVoid(env.outbox->enqueueQueueCall(false, 10 + i));
        awaitVoid(env.outbox->enqueueWritePrescription({{"patient_name", "x"}, {"paper_size", "A5"}}));
        clock.advanceMs(5);
    }
    DesktopOutboxRowUpdate failed;
    failed.status = u"failed"_s;
    // The middle registration is the failed one. It has to stay between the other two in the list,
    // which shows that rows are sorted by time across statuses and not grouped by status.
    awaitVoid(env.outbox->updateRow(created[1], failed));
    auto rows =
        await(env.outbox->listRowsByTypeAndStatuses(u"create_patient"_s, {u"pending"_s, u"failed"_s}));
    QVERIFY(rows.ok());
    QStringList ids;
    for (const Json &row : *rows.value) {
        QCOMPARE(jsonText(row, "type"), u"create_patient"_s);
        ids << jsonText(row, "id");
    }
    QCOMPARE(ids, (QStringList{created[2], created[1], created[0]}));
    auto onlyPending = await(env.outbox->listRowsByTypeAndStatuses(u"create_patient"_s, {u"pending"_s}));
    QCOMPARE(onlyPending.value->size(), size_t(2));
}

void TestOutboxStore::rowMapping_data() {
    QTest::addColumn<QVariant>("payload");
    QTest::addColumn<QVariant>("attempts");
    QTest::addColumn<bool>("handedOut");
    QTest::addColumn<int>("expectedAttempts");
    // Attempts that arrive as text are read as a number, "5" as 5, and text that is no number
    // counts as 0 without failing the row.
    QTest::newRow("plain") << QVariant(u"{\"queue_id\":1}"_s) << QVariant(2) << true << 2;
    QTest::newRow("attempts stored as text")
        << QVariant(u"{\"queue_id\":1}"_s) << QVariant(u"5"_s) << true << 5;
    QTest::newRow("attempts unparsable")
        << QVariant(u"{\"queue_id\":1}"_s) << QVariant(u"many"_s) << true << 0;
    // These payloads are readable but are not a JSON object held as text. Such a row is left out
    // without an error, even the blob whose bytes spell a valid object. Broken JSON text is
    // treated differently and fails the read.
    QTest::newRow("payload is a JSON list") << QVariant(u"[1,2]"_s) << QVariant(0) << false << 0;
    QTest::newRow("payload is a number") << QVariant(42) << QVariant(0) << false << 0;
    QTest::newRow("payload is a blob")
        << QVariant(QByteArray("{\"queue_id\":1}")) << QVariant(0) << false << 0;
}

void TestOutboxStore::rowMapping() {
    QFETCH(QVariant, payload);
    QFETCH(QVariant, attempts);
    QFETCH(bool, handedOut);
    QFETCH(int, expectedAttempts);
    SyncEnv env;
    await(env.db->database());
    insertRaw(env, u"row-1"_s, payload, attempts);

    auto single = await(env.outbox->getRowById(u"row-1"_s));
    QVERIFY(single.ok());
    auto next = await(env.outbox->peekNextPending());
    QVERIFY(next.ok());
    auto list = await(env.outbox->listRowsByTypeAndStatuses(u"queue_call"_s, {u"pending"_s}));
    QVERIFY(list.ok());
    // The three ways to read a row must agree: a row that one of them leaves out is left out by
    // the others too, and each read still reports success.
    QCOMPARE(single.value->has_value(), handedOut);
    QCOMPARE(next.value->has_value(), handedOut);
    QCOMPARE(list.value->size(), size_t(handedOut ? 1 : 0));
    if (handedOut) {
        const Json &row = **single.value;
        QCOMPARE(_jsonInt(jsonAt(row, "attempts")), expectedAttempts);
        // A NULL last_error leaves the member out, so callers can take its presence to mean that
        // there is a message.
        QVERIFY(!row.contains("last_error"));
        QCOMPARE(jsonText(row, "created_at"), u"2020-01-01T00:00:00.000"_s);
        QStringList keys;
        for (auto it = row.begin(); it != row.end(); ++it)
            keys << fromStd(it.key());
        QCOMPARE(keys, (QStringList{u"id"_s, u"type"_s, u"status"_s, u"created_at"_s, u"attempts"_s,
                                    u"payload"_s}));
    }
}

void TestOutboxStore::payloadThatIsNotJsonFailsTheRead() {
    SyncEnv env;
    await(env.db->database());
    // The text cannot be parsed at all, so the read reports an error instead of passing over the
    // row as it does for a payload of the wrong kind.
    insertRaw(env, u"broken"_s, u"{not json"_s);
    auto next = await(env.outbox->peekNextPending());
    auto corrupt = errorAs<DesktopOutboxCorruptRowError>(next.error);
    QVERIFY(corrupt.has_value());
    // The error carries the row id, which lets a caller tell which row blocks the queue.
    QCOMPARE(corrupt->rowId(), u"broken"_s);
    QVERIFY(errorAs<AppException>(await(env.outbox->getRowById(u"broken"_s)).error).has_value());
    // A single unreadable row fails the whole listing, not just its own entry.
    QVERIFY(!await(env.outbox->listRowsByTypeAndStatuses(u"queue_call"_s, {u"pending"_s})).ok());
    // Nothing is lost: the row is still there, and counting still works.
    QCOMPARE(*await(env.outbox->pendingCount()).value, 1);
}

// Looks for the password in the raw bytes of every file the store and its settings write, then
// checks that normal reads still return it.
void TestOutboxStore::passwordNeverRestsInClear() {
    TempStorage storage;
    QTemporaryDir dir;
    DesktopLocalDatabase db(&storage.storage->secureStore(), dir.filePath(u"support"_s),
                            dir.filePath(u"docs"_s));
    DesktopSyncStatusService status(nullptr, nullptr);
    DesktopOutboxStore outbox(db, status);
    const QString secret = u"Zx9-ClearText-Canary"_s;
    const Json body = registrationBody(secret);
    auto id = await(outbox.enqueueCreatePatient(body, true));
    QVERIFY(id.ok());
    // Writes pending settings out first; otherwise the settings file read below might not yet hold
    // what the store saved.
    storage.storage->flush();

    QByteArray onDisk;
    // In WAL mode a new row can sit in the -wal file until a checkpoint, so searching the main
    // file alone could miss it. Files that do not exist are skipped.
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s}) {
        QFile f(db.filePath() + suffix);
        if (f.open(QIODevice::ReadOnly))
            onDisk += f.readAll();
    }
    QFile settings(storage.settingsPath());
    if (settings.open(QIODevice::ReadOnly))
        onDisk += settings.readAll();
    // Without this and the check for the sealed field, the search for the secret would also pass
    // if no file had been read or no password stored.
    QVERIFY(!onDisk.isEmpty());
    QVERIFY(!onDisk.contains(secret.toUtf8()));
    QVERIFY(onDisk.contains(DesktopOutboxPasswordCipher::kSealedField));

    // Every read hands the body out exactly as it was passed in.
    auto byId = await(outbox.getRowById(*id.value));
    auto next = await(outbox.peekNextPending());
    auto listed = await(outbox.listRowsByTypeAndStatuses(u"create_patient"_s, {u"pending"_s}));
    for (const Json &row : {**byId.value, **next.value, listed.value->front()}) {
        // Compared as text, so the password must return at its old place between phone and gender,
        // and no sealing field may remain.
        QCOMPARE(toJsonText(jsonAt(row, "payload")),
                 toJsonText(Json{{"is_secretary", true}, {"body", body}}));
        QVERIFY(!row.contains("last_error"));
    }
}

void TestOutboxStore::passwordKeyGoneHandsRowOutWithoutPassword() {
    SyncEnv env;
    auto id = await(env.outbox->enqueueCreatePatient(registrationBody(), false));
    QVERIFY(id.ok());
    // The database files stay while the stored key is gone, so the sealed password in the row can
    // no longer be opened.
    env.reopen(/*keepSecrets=*/false); // the keychain was wiped between runs

    auto row = await(env.outbox->peekNextPending());
    QVERIFY(row.ok() && row.value->has_value());
    Json expected = registrationBody(u""_s);
    QCOMPARE(toJsonText(jsonAt(jsonAt(**row.value, "payload"), "body")), toJsonText(expected));
    // The loss is reported in the row handed out and, as the raw read below shows, is also written
    // to the table. The status stays pending, so the registration is still sent, only without its
    // password.
    QCOMPARE(jsonText(**row.value, "last_error"), desktopOutboxPasswordLostMessage());
    RawDb raw(env.dbPath());
    QCOMPARE(raw.scalar(u"SELECT last_error FROM outbox"_s).toString(), desktopOutboxPasswordLostMessage());
    QCOMPARE(raw.scalar(u"SELECT status FROM outbox"_s).toString(), u"pending"_s);
}

// With no keychain there is no key to seal with. The store then drops the password and keeps the
// registration, rather than refusing it or writing the password in clear.
void TestOutboxStore::keychainRefusingAtEnqueueStillQueuesTheRegistration() {
    QTemporaryDir dir;
    BrokenSecureStore broken;
    DesktopLocalDatabase db(&broken, dir.filePath(u"support"_s), dir.filePath(u"docs"_s));
    DesktopSyncStatusService status(nullptr, nullptr);
    DesktopOutboxStore outbox(db, status);
    auto id = await(outbox.enqueueCreatePatient(registrationBody(u"Never-Stored-77"_s), false));
    QVERIFY(id.ok());
    QCOMPARE(status.pendingOutgoing(), 1);
    // This read works although the keychain still refuses, since the row holds no sealed password
    // to open.
    auto row = await(outbox.getRowById(*id.value));
    QVERIFY(row.value->has_value());
    QVERIFY(!jsonAt(jsonAt(**row.value, "payload"), "body").contains("password"));
    QCOMPARE(jsonText(**row.value, "last_error"), desktopOutboxPasswordLostMessage());
    QFile f(db.filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(!f.readAll().contains("Never-Stored-77"));
}

// Against the real Secret Service: one failed keychain answer neither replaces the outbox key nor
// costs a queued registration its password; the row waits, says why, and opens once the keychain
// answers again.
void TestOutboxStore::keychainErrorKeepsTheKeyAndTheSealedPassword() {
    QTemporaryDir dir;
    // A fresh service name for each run keeps the entries apart from those of other runs and of
    // the application itself.
    const QString service = u"velmora-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Json body = registrationBody(u"Typed-Pass-41"_s);
    std::optional<QString> storedKey;
    {
        // The block ends the first run: its objects are destroyed in reverse order, the store
        // before the database and the keychain it uses, before the second run opens the same
        // files. Only storedKey outlives it.
        KeychainSecureStore keychain(service);
        DesktopLocalDatabase db(&keychain, dir.filePath(u"support"_s), dir.filePath(u"docs"_s));
        DesktopSyncStatusService status(nullptr, nullptr);
        DesktopOutboxStore outbox(db, status);
        QVERIFY(await(outbox.enqueueCreatePatient(body, false)).ok());
        storedKey = *await(keychain.read(DesktopOutboxPasswordCipher::kKeyName)).value;
        QVERIFY(storedKey);
    }
    // The next run: the keychain fails its first answers.
    KeychainSecureStore keychain(service);
    DesktopLocalDatabase db(&keychain, dir.filePath(u"support"_s), dir.filePath(u"docs"_s));
    DesktopSyncStatusService status(nullptr, nullptr);
    DesktopOutboxStore outbox(db, status);

    // One injected error stands for one failed answer, and the peek below uses it up.
    keychain.injectErrorsForTests({QKeychain::OtherError});
    // The read fails instead of handing the row out without its password. A keychain that gives an
    // error may still hold the key, unlike one that answers and has no key.
    QVERIFY(!await(outbox.peekNextPending()).ok());
    {
        RawDb raw(db.filePath());
        // The stored message is the one for an unavailable key, not the one for a lost password,
        // and the sealed field is still in the payload, so a later read can succeed.
        QCOMPARE(raw.scalar(u"SELECT last_error FROM outbox"_s).toString(),
                 desktopOutboxPasswordKeyUnavailableMessage());
        QCOMPARE(raw.scalar(u"SELECT status FROM outbox"_s).toString(), u"pending"_s);
        QVERIFY(raw.scalar(u"SELECT payload FROM outbox"_s)
                    .toString()
                    .contains(QString::fromLatin1(DesktopOutboxPasswordCipher::kSealedField)));
    }

    // A registration queued while the keychain fails goes without its password (the caller's road)
    // and no new key is made.
    keychain.injectErrorsForTests({QKeychain::OtherError});
    auto second = await(outbox.enqueueCreatePatient(registrationBody(u"Second-Pass-52"_s), false));
    QVERIFY(second.ok());
    // Shows that the key compared next comes from the real keychain and not from a copy held in
    // memory. An equal key means the failed answer did not lead to a new one, which would have
    // made the first row's password unreadable.
    QVERIFY(!keychain.usingMemoryFallback());
    QCOMPARE(*await(keychain.read(DesktopOutboxPasswordCipher::kKeyName)).value, storedKey);

    // The first registration is the older one, so it comes out first, and with the keychain
    // answering again its password is back in the body.
    auto next = await(outbox.peekNextPending());
    QVERIFY(next.ok() && next.value->has_value());
    QCOMPARE(toJsonText(jsonAt(jsonAt(**next.value, "payload"), "body")), toJsonText(body));
    auto secondRow = await(outbox.getRowById(*second.value));
    QVERIFY(secondRow.ok() && secondRow.value->has_value());
    // The second registration was stored without its password, so the keychain's recovery does not
    // bring it back and the message remains.
    QCOMPARE(jsonText(**secondRow.value, "last_error"), desktopOutboxPasswordLostMessage());
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOutboxStore)
#include "tst_outbox_store.moc"
