// The sync worker without a clinic server: what it does offline, with rows it cannot send, with an
// unreachable server, and how it reads server answers.
#include "core/network/api_client.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "support/test_doubles.h"
#include "support/test_helpers.h"
#include "sync_test_env.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Members are built in the order written and destroyed in reverse. The order matters because env
// takes the address of connectivity, api refers to storage, and worker refers to env's stores and
// to api. The worker is therefore the first to go, while everything it uses still exists.
struct WorkerEnv {
    FakeConnectivity connectivity;
    SyncEnv env{&connectivity};
    TempStorage storage;
    // Nothing listens on the discard port: every request fails at once as a connection error.
    ApiClient api{*storage.storage, test::refusedApiBase()};
    DesktopSyncWorker worker{*env.outbox, *env.snapshots, *env.status, api};

    // A pass may still be suspended when a test ends early, so this gives it up to ten seconds to
    // finish before the members it uses are destroyed. The hook is static and outlives this
    // object, so it is cleared to keep a later enqueue from calling into a dead worker.
    ~WorkerEnv() {
        waitUntil([this] { return !worker.isRunning(); }, 10000);
        DesktopOutboxStore::setSyncRequestHook({});
    }
    // Runs one pass to its end. An error from the pass is only logged here, so a test that expects
    // one must await trySync itself, as unreadablePayloadIsSetAsideAsFailed does.
    void pass() {
        auto error = awaitVoid(worker.trySync());
        if (error)
            qWarning() << "pass raised";
    }
    // Writes straight to the table, bypassing the store's enqueue calls. This allows payloads and
    // attempt counts that enqueueing would not give, and it wakes no worker. Tests with two rows
    // date the second an hour later, so that the first one is taken first.
    void insertRow(const QString &id, const QString &type, const QString &payload, int attempts = 0,
                   const QString &createdAt = u"2024-01-01T08:00:00.000"_s) {
        // The store's database is opened first, so that the outbox table exists before the raw
        // connection inserts into it.
        await(env.db->database());
        RawDb(env.dbPath())
            .exec(
                u"INSERT INTO outbox (id, type, status, created_at, attempts, payload) VALUES (?, ?, 'pending', ?, ?, ?)"_s,
                {id, type, createdAt, attempts, payload});
    }
    // An empty result means that the row is no longer in the table, which is how the tests
    // recognise a dropped row.
    std::optional<Json> row(const QString &id) { return *await(env.outbox->getRowById(id)).value; }
};

// Builds the failure for a server that did answer, with a status and a body. Passing std::nullopt
// as the message leaves the body and the status as the only sources for a summary.
ServerCallFailure failureWith(int status, const Json &body,
                              std::optional<QString> message = u"transport text"_s) {
    return ServerCallFailure(FailureKind::badResponse, std::move(message), ApiResponse{status, body});
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot of the same name. Each test that runs a pass builds its own WorkerEnv, so no rows
// carry over.
class TestSyncWorker : public QObject {
    Q_OBJECT
  private slots:
    void offlinePassChangesNothing();
    void invalidQueueRowsAreDroppedWithoutARequest_data();
    void invalidQueueRowsAreDroppedWithoutARequest();
    void unknownTypeIsDeletedWithoutACall();
    void rowThatCannotBeReplayedCountsAttempts_data();
    void rowThatCannotBeReplayedCountsAttempts();
    void unreachableServerCountsNoAttemptAndStops();
    void unreadablePayloadIsSetAsideAsFailed();
    void secondTriggerDuringAPassReturnsAtOnce();
    void startWiresHookTimerAndConnectivity();
    void errorSummary_data();
    void errorSummary();
    void newPatientIdFromAnswer_data();
    void newPatientIdFromAnswer();
};

void TestSyncWorker::offlinePassChangesNothing() {
    WorkerEnv w;
    awaitVoid(w.env.outbox->enqueueQueueCall(false, 3));
    w.connectivity.emitChange({ConnectivityKind::none});
    QVERIFY(!w.env.status->online());
    // The counts are deliberately false: the outbox holds one pending row, so a recount during the
    // offline pass would turn 7 into 1. The spy is created after these setters so that it sees
    // only signals caused by the pass.
    w.env.status->setPendingOutgoing(7);
    w.env.status->setFailedOutgoing(2);
    QSignalSpy changed(w.env.status.get(), &DesktopSyncStatusService::changed);
    w.pass();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(w.env.status->pendingOutgoing(), 7);
    auto row = await(w.env.outbox->peekNextPending());
    QCOMPARE(_jsonInt(jsonAt(**row.value, "attempts")), 0);
    QVERIFY(!w.worker.isRunning());
}

void TestSyncWorker::invalidQueueRowsAreDroppedWithoutARequest_data() {
    QTest::addColumn<QString>("payload");
    // The id as the debug message prints it. A missing id and an explicit null both appear as
    // "null".
    QTest::addColumn<QString>("logged");
    QTest::newRow("zero") << uR"({"queue_id":0,"is_secretary":false})"_s << u"0"_s;
    QTest::newRow("negative") << uR"({"queue_id":-4,"is_secretary":false})"_s << u"-4"_s;
    QTest::newRow("text") << uR"({"queue_id":"abc","is_secretary":false})"_s << u"abc"_s;
    QTest::newRow("missing") << uR"({"is_secretary":true})"_s << u"null"_s;
    QTest::newRow("null") << uR"({"queue_id":null})"_s << u"null"_s;
}

void TestSyncWorker::invalidQueueRowsAreDroppedWithoutARequest() {
    QFETCH(QString, payload);
    QFETCH(QString, logged);
    WorkerEnv w;
    w.insertRow(u"q1"_s, u"queue_mark_done"_s, payload);
    // Must be registered before the pass. Qt Test fails the test if this exact message never
    // arrives, so the wording is checked too.
    QTest::ignoreMessage(
        QtDebugMsg,
        qPrintable(u"DesktopSyncWorker: dropped invalid queue outbox q1 (queue_id="_s + logged + u")"_s));
    w.pass();
    // The row's absence also shows that no request was made: with the server refusing connections,
    // a row that had been sent would still be pending, with the reason in last_error.
    QVERIFY(!w.row(u"q1"_s).has_value());
    QCOMPARE(w.env.status->pendingOutgoing(), 0);
    QCOMPARE(w.env.status->queueListRefreshNonce(), 0);
}

void TestSyncWorker::unknownTypeIsDeletedWithoutACall() {
    WorkerEnv w;
    w.insertRow(u"u1"_s, u"export_report"_s, u"{}"_s);
    w.pass();
    QVERIFY(!w.row(u"u1"_s).has_value());
}

void TestSyncWorker::rowThatCannotBeReplayedCountsAttempts_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("attemptsBefore");
    // Name of the payload field that last_error must report at its end.
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("status");
    QTest::newRow("registration without body")
        << u"create_patient"_s << uR"({"is_secretary":false})"_s << 0 << u"body"_s << u"pending"_s;
    QTest::newRow("prescription body not an object")
        << u"write_prescription"_s << uR"({"body":"x"})"_s << 3 << u"body"_s << u"pending"_s;
    // Seven earlier attempts plus this one make eight, and the status becomes failed. The row
    // above goes from 3 to 4 and stays pending.
    QTest::newRow("eighth failure") << u"create_patient"_s << uR"({"body":[1]})"_s << 7 << u"body"_s
                                    << u"failed"_s;
}

void TestSyncWorker::rowThatCannotBeReplayedCountsAttempts() {
    QFETCH(QString, type);
    QFETCH(QString, payload);
    QFETCH(int, attemptsBefore);
    QFETCH(QString, missing);
    QFETCH(QString, status);
    WorkerEnv w;
    w.insertRow(u"bad"_s, type, payload, attemptsBefore, u"2024-01-01T08:00:00.000"_s);
    // A probe for how far the pass got: queue_id 0 is invalid, so this row would be deleted
    // without any request as soon as the pass reached it.
    w.insertRow(u"behind"_s, u"queue_call"_s, uR"({"queue_id":0})"_s, 0, u"2024-01-01T09:00:00.000"_s);
    w.pass();
    const Json row = *w.row(u"bad"_s);
    QCOMPARE(_jsonInt(jsonAt(row, "attempts")), attemptsBefore + 1);
    QCOMPARE(jsonText(row, "last_error"), u"Exception: بيانات العملية المحلية ناقصة: "_s + missing);
    QCOMPARE(jsonText(row, "status"), status);
    // The pass stopped at the failing row, even when it was the eighth failure.
    QVERIFY(w.row(u"behind"_s).has_value());
}

void TestSyncWorker::unreachableServerCountsNoAttemptAndStops() {
    WorkerEnv w;
    // Starts at seven attempts, where a single counted failure would already turn the row to
    // failed. Three passes that leave it at 7 and pending show that connection errors are not
    // counted.
    w.insertRow(u"first"_s, u"queue_call"_s, uR"({"queue_id":12,"is_secretary":false})"_s, 7);
    w.insertRow(u"second"_s, u"queue_call"_s, uR"({"queue_id":0})"_s, 0, u"2024-01-01T09:00:00.000"_s);
    // A refused connection is no answer of the server: however many ticks it lasts, the row only
    // records why it waits, and the rows behind it wait too.
    for (int tick = 0; tick < 3; ++tick) {
        w.pass();
        const Json row = *w.row(u"first"_s);
        QCOMPARE(_jsonInt(jsonAt(row, "attempts")), 7);
        QCOMPARE(jsonText(row, "status"), u"pending"_s);
        QVERIFY(jsonText(row, "last_error").contains(u"connection"_s, Qt::CaseInsensitive));
        QVERIFY(w.row(u"second"_s).has_value());
        QVERIFY(!w.env.status->syncing());
        QCOMPARE(w.env.status->pendingOutgoing(), 2);
        QCOMPARE(w.env.status->failedOutgoing(), 0);
    }
}

void TestSyncWorker::unreadablePayloadIsSetAsideAsFailed() {
    WorkerEnv w;
    w.insertRow(u"broken"_s, u"create_patient"_s, u"{\"body\": "_s);
    w.insertRow(u"behind"_s, u"queue_call"_s, uR"({"queue_id":0})"_s, 0, u"2024-01-01T09:00:00.000"_s);
    // Awaited directly because the error itself is under test: the pass sets the row aside and
    // still ends with the corrupt row error.
    auto error = awaitVoid(w.worker.trySync());
    QVERIFY(errorAs<DesktopOutboxCorruptRowError>(error).has_value());
    QVERIFY(!w.worker.isRunning());
    QCOMPARE(w.env.status->failedOutgoing(), 1);
    // Raw SQL compares the stored text without parsing it. The broken payload must survive
    // unchanged, with only the status moved to failed.
    RawDb raw(w.env.dbPath());
    QCOMPARE(raw.scalar(u"SELECT status FROM outbox WHERE id = 'broken'"_s).toString(), u"failed"_s);
    QCOMPARE(raw.scalar(u"SELECT payload FROM outbox WHERE id = 'broken'"_s).toString(), u"{\"body\": "_s);
    // The next pass is no longer held back by it.
    w.pass();
    // The row behind has queue_id 0, so its deletion proves that this pass got beyond the broken
    // row.
    QVERIFY(!w.row(u"behind"_s).has_value());
}

void TestSyncWorker::secondTriggerDuringAPassReturnsAtOnce() {
    WorkerEnv w;
    awaitVoid(w.env.outbox->enqueueQueueCall(false, 5));
    bool firstDone = false;
    // The worker and the flag are passed as parameters because a coroutine keeps its parameters in
    // its own frame. Captures would live in the temporary lambda object, which is gone once this
    // statement ends, while the coroutine is still suspended. The task starts at once and runs to
    // its first wait, so the checks below can already see the pass under way.
    auto first = [](DesktopSyncWorker *worker, bool *done) -> QCoro::Task<void> {
        co_await worker->trySync();
        *done = true;
    }(&w.worker, &firstDone);
    QVERIFY(w.worker.isRunning()); // marked before the first wait
    QVERIFY(w.env.status->syncing());
    auto second = w.worker.trySync();
    QVERIFY(second.isReady()); // returned without waiting for anything
    QVERIFY(waitUntil([&] { return firstDone; }, 10000));
    // One pass reached the server (no answer there: the row says why and counts nothing).
    const Json row = **await(w.env.outbox->peekNextPending()).value;
    QCOMPARE(_jsonInt(jsonAt(row, "attempts")), 0);
    QVERIFY(!jsonText(row, "last_error").isEmpty());
}

void TestSyncWorker::startWiresHookTimerAndConnectivity() {
    WorkerEnv w;
    QSignalSpy passes(&w.worker, &DesktopSyncWorker::passFinished);
    w.worker.start(&w.connectivity);
    w.worker.start(&w.connectivity); // a second call does nothing
    QVERIFY(w.worker.isStarted());
    QVERIFY(w.worker.timer().isActive());
    QCOMPARE(w.worker.timer().interval(), 12000);
    QVERIFY(bool(DesktopOutboxStore::syncRequestHook()));
    // A second registration by the repeated start would make this three.
    QCOMPARE(w.connectivity.listeners.size(), size_t(2)); // the status service's and the worker's
    // This first pass comes from start itself, before any connectivity event has been emitted.
    QVERIFY(waitUntil([&] { return passes.count() == 1; }));

    w.connectivity.emitChange({ConnectivityKind::wifi});
    QVERIFY(waitUntil([&] { return passes.count() == 2; }));
    w.connectivity.emitChange({ConnectivityKind::wifi}); // equal repeat: suppressed
    w.connectivity.emitChange({ConnectivityKind::ethernet});
    QVERIFY(waitUntil([&] { return passes.count() == 3; }));
    // Leaves time for a late pass to show up. Wifi and ethernet account for passes two and three,
    // so a reaction to the repeated wifi event would make the count four.
    QTest::qWait(50);
    QCOMPARE(passes.count(), 3);

    // The period itself is not waited for: the timer is made to fire once, then put back.
    w.worker.timer().start(1);
    // At least four, not exactly four, because a timer with a one millisecond interval can fire
    // again before it is put back.
    QVERIFY(waitUntil([&] { return passes.count() >= 4; }));
    w.worker.timer().start(DesktopSyncWorker::kPeriod);
    // Every enqueue wakes the worker through the hook; it refreshed the counts first.
    awaitVoid(w.env.outbox->enqueueQueueCall(false, 0));
    // Also waits until the worker is idle, so that the count below is not read in the middle of a
    // pass.
    QVERIFY(waitUntil([&] { return passes.count() >= 5 && !w.worker.isRunning(); }));
    QCOMPARE(*await(w.env.outbox->pendingCount()).value, 0); // the invalid row was dropped by that pass
}

// The rows follow the order of preference: the body's message, the first usable text under errors,
// the failure's own message, the HTTP status, and last a fixed text for a network error. Blank
// texts are passed over and the chosen one is trimmed.
void TestSyncWorker::errorSummary_data() {
    QTest::addColumn<int>("status"); // 0: no response
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("withMessage");
    QTest::addColumn<QString>("expected");
    QTest::newRow("message") << 422 << uR"({"message":"  رقم الهاتف مستخدم  ","errors":{"phone":["x"]}})"_s
                             << true << u"رقم الهاتف مستخدم"_s;
    // The empty list and the blank string are both skipped, whichever is visited first, and of the
    // two phone texts the first is taken.
    QTest::newRow("blank message, first non-empty error list")
        << 422 << uR"({"message":"  ","errors":{"name":[],"email":"  ","phone":["الهاتف مكرر","ثاني"]}})"_s
        << true << u"الهاتف مكرر"_s;
    QTest::newRow("error text") << 422 << uR"({"errors":{"name":" الاسم مطلوب "}})"_s << true
                                << u"الاسم مطلوب"_s;
    QTest::newRow("body not an object") << 404 << uR"("not found")"_s << true << u"transport text"_s;
    QTest::newRow("no message anywhere") << 409 << uR"({"errors":{}})"_s << false << u"HTTP 409"_s;
    QTest::newRow("no response, no message") << 0 << QString() << false << u"خطأ شبكة"_s;
    QTest::newRow("no response, message") << 0 << QString() << true << u"transport text"_s;
}

void TestSyncWorker::errorSummary() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, withMessage);
    QFETCH(QString, expected);
    // The surrounding spaces are intended: the expected value has none, so the transport message
    // must be trimmed as well.
    const std::optional<QString> message =
        withMessage ? std::optional<QString>(u" transport text "_s) : std::nullopt;
    // Status 0 selects a failure without a response, and the body column is then not parsed.
    const ServerCallFailure failure = status == 0 ? ServerCallFailure(FailureKind::connectionError, message)
                                                  : failureWith(status, *parseJson(body), message);
    QCOMPARE(DesktopSyncWorker::_serverErrorSummary(failure), expected);
}

// The id is read only at data.profile.id, as a number or as numeric text. An id directly under
// data, or a profile inside a list, gives no result rather than a guess.
void TestSyncWorker::newPatientIdFromAnswer_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<qint64>("expected"); // -1: none
    QTest::newRow("integer") << uR"({"success":true,"data":{"profile":{"id":345}}})"_s << qint64(345);
    QTest::newRow("text") << uR"({"data":{"profile":{"id":"346"}}})"_s << qint64(346);
    QTest::newRow("unparsable") << uR"({"data":{"profile":{"id":"x"}}})"_s << qint64(-1);
    QTest::newRow("no profile") << uR"({"data":{"id":5}})"_s << qint64(-1);
    QTest::newRow("data a list") << uR"({"data":[{"profile":{"id":5}}]})"_s << qint64(-1);
    QTest::newRow("not an object") << uR"([1])"_s << qint64(-1);
}

void TestSyncWorker::newPatientIdFromAnswer() {
    QFETCH(QString, answer);
    QFETCH(qint64, expected);
    const auto id = DesktopSyncWorker::_parseNewPatientUserIdFromResponse(*parseJson(answer));
    // No result is mapped to -1 so that both outcomes fit the one integer column.
    QCOMPARE(id.value_or(-1), expected);
}

// Provides a core application without a GUI, whose event loop the timers, network calls and
// coroutines need. The moc include below is required because the Q_OBJECT class is declared in a
// source file.
QTEST_GUILESS_MAIN(TestSyncWorker)
#include "tst_sync_worker.moc"
