// The sync worker against the clinic server simulator over loopback: the offline registration
// event end to end, refusals, server errors, an expired sign-in and answers lost on the way back.
#include "core/network/api_client.h"
#include "core/network/server_error_messages.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "support/devserver_fixture.h"
#include "support/test_helpers.h"
#include "sync_test_env.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// One test's whole world: a reset simulator, a signed-in token store, and a real outbox, snapshot
// store, API client and worker built over it, with only the connectivity faked. Tests queue rows
// in the outbox, run passes, then compare the outbox rows with what the server logged and stored.
// Members are destroyed in reverse order of declaration, so the worker goes before the client and
// the stores it was built on.
struct E2eEnv {
    DevServer server;
    FakeConnectivity connectivity;
    TempStorage storage;
    std::unique_ptr<SyncEnv> env;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<DesktopSyncWorker> worker;
    QString token;

    // The order matters: the server is reset before the sign-in, so the token belongs to the state
    // the test runs against, and the token is saved before the client and the worker that depend
    // on it are built.
    explicit E2eEnv(bool secretary) {
        server.reset();
        token = secretary ? server.loginToken(QString::fromLatin1(DevServer::secretaryPhone),
                                              QString::fromLatin1(DevServer::secretaryPassword))
                          : server.loginToken(QString::fromLatin1(DevServer::doctorPhone),
                                              QString::fromLatin1(DevServer::doctorPassword));
        QCoro::waitFor(storage.storage->saveToken(token));
        env = std::make_unique<SyncEnv>(&connectivity);
        // The registration key lives in the same secure store as the session, as in the program.
        env->db = std::make_unique<DesktopLocalDatabase>(&storage.storage->secureStore(),
                                                         env->supportFolder(), env->documentsFolder());
        env->outbox = std::make_unique<DesktopOutboxStore>(*env->db, *env->status);
        env->snapshots = std::make_unique<DesktopOfflineSnapshotStore>(*env->db);
        api = std::make_unique<ApiClient>(*storage.storage, server.apiBase());
        worker = std::make_unique<DesktopSyncWorker>(*env->outbox, *env->snapshots, *env->status, *api);
        // Starts every test with an empty log, whatever the set-up above recorded, because tests
        // compare exact request counts and positions such as log[0].
        server.clearLog();
    }
    // Waits for a running pass to end, since its coroutine still uses the outbox, snapshots and
    // client that are destroyed next. The sync request hook is set on the class and not on one
    // store, so it is emptied here rather than left for the next environment in this process.
    ~E2eEnv() {
        waitUntil([this] { return !worker->isRunning(); }, 20000);
        DesktopOutboxStore::setSyncRequestHook({});
    }

    // Runs one pass and blocks until it is over, so the row and server checks that follow see its
    // final result. A failed QVERIFY in a helper returns from the helper alone: the test is marked
    // as failed, but its next lines still run.
    void pass() { QVERIFY(!awaitVoid(worker->trySync())); }
    // A row that does not exist reads as a null Json, so a test fails on its field checks instead
    // of reading an empty optional.
    Json row(const QString &id) { return await(env->outbox->getRowById(id)).value->value_or(Json()); }
    QString lastRowId() {
        auto rows =
            await(env->outbox->listRowsByTypeAndStatuses(u"write_prescription"_s, {u"pending"_s})).value;
        return rows->empty() ? QString() : jsonText(rows->front(), "id");
    }
    // API requests the server saw (control calls are not logged).
    std::vector<Json> apiLog() {
        // The result is a copy in the order the server saw the requests. Requests that arrive
        // later do not show up in it, so tests fetch it again after each step.
        std::vector<Json> out;
        for (const Json &entry : server.log())
            out.push_back(entry);
        return out;
    }
    // Counts instead of stopping at the first match, because the tests must tell one record (1)
    // from a registration applied twice (2).
    int patientsWithPhone(const QString &phone) {
        int n = 0;
        // Held in a named variable: before C++23 a temporary passed as an argument inside a
        // range-for header is destroyed before the first iteration.
        const Json statePatients = server.state();
        for (const Json &p : jsonAt(statePatients, "patients"))
            n += jsonText(p, "phone") == phone ? 1 : 0;
        return n;
    }
    std::vector<Json> prescriptionsFor(const QString &name) {
        std::vector<Json> out;
        const Json statePrescriptions = server.state();
        for (const Json &p : jsonAt(statePrescriptions, "prescriptions"))
            if (jsonText(p, "patient_name") == name)
                out.push_back(p);
        return out;
    }
    // Gives 0 when nobody has the phone. mappedPatientId also gives 0 when there is no map, so the
    // two would then compare equal; check patientsWithPhone first, as the tests below do.
    std::int64_t patientIdWithPhone(const QString &phone) {
        const Json statePatients = server.state();
        for (const Json &p : jsonAt(statePatients, "patients"))
            if (jsonText(p, "phone") == phone)
                return _jsonInt(jsonAt(p, "id"));
        return 0;
    }
    // The map is stored as one JSON object whose keys are provisional ids in decimal text and
    // whose values are the server's ids. Gives 0 when no map has been saved, which is the case
    // until a registration has gone through.
    std::int64_t mappedPatientId(std::int64_t provisional) {
        const auto text = *await(env->snapshots->get(u"offline_patient_id_map_v1"_s)).value;
        if (!text)
            return 0;
        return _jsonInt(jsonAt(*parseJson(*text), toStd(QString::number(provisional)).c_str()));
    }
    // The requests of one method and path the server saw.
    std::vector<Json> requestsTo(const QString &method, const QString &path) {
        std::vector<Json> out;
        for (const Json &entry : apiLog())
            if (jsonText(entry, "method") == method && jsonText(entry, "path") == u"/api/v1/"_s + path)
                out.push_back(entry);
        return out;
    }
    // Relies on the reset server state holding a waiting entry. Gives 0 if there is none, which
    // some tests rule out before using the id.
    std::int64_t waitingQueueId() {
        const Json stateQueue = server.state();
        for (const Json &q : jsonAt(stateQueue, "queue"))
            if (jsonText(q, "status") == u"waiting"_s)
                return _jsonInt(jsonAt(q, "id"));
        return 0;
    }
};

// An empty password leaves the field out altogether instead of sending an empty one; the server
// then generates a password, which the online registration test signs in with.
Json registration(const QString &name, const QString &phone, const QString &password = {}) {
    Json body = Json::object();
    body["name"] = toStd(name);
    body["phone"] = toStd(phone);
    if (!password.isEmpty())
        body["password"] = toStd(password);
    body["gender"] = "female";
    return body;
}

// Without an id the field is left out and the prescription goes by the patient's name. An id may
// also be a provisional one, which the worker must swap for the server's id or drop before
// sending.
Json prescription(const QString &name, std::optional<std::int64_t> patientId = std::nullopt) {
    Json body = Json::object();
    body["patient_name"] = toStd(name);
    body["paper_size"] = "A5";
    if (patientId)
        body["patient_user_id"] = *patientId;
    body["diagnosis"] = "التهاب بلعوم";
    body["medications_text"] = "Amoxicillin 500 mg";
    return body;
}

} // namespace

// Qt Test runs each private slot as a test, and one with a twin ending in _data once for each row
// of that table. Every run builds its own E2eEnv, which resets the server, so cases do not depend
// on each other's records.
class TestSyncE2e : public QObject {
    Q_OBJECT
  private slots:
    void offlineRegistrationReachesTheServerFirstAndMapsItsId();
    void refusalFailsOneRowAndThePassGoesOn_data();
    void refusalFailsOneRowAndThePassGoesOn();
    void serverErrorsCountAttemptsUntilTheEighth_data();
    void serverErrorsCountAttemptsUntilTheEighth();
    void expiredSignInStopsWithoutTouchingTheRow();
    void answerLostAfterTheServerAppliedStillGivesOneRecord_data();
    void answerLostAfterTheServerAppliedStillGivesOneRecord();
    void answerLostOnEveryAttemptGivesOneRecord_data();
    void answerLostOnEveryAttemptGivesOneRecord();
    void onlineRegistrationWhoseAnswerIsLost_data();
    void onlineRegistrationWhoseAnswerIsLost();
    void outageOfTwentyTicksLosesNothing_data();
    void outageOfTwentyTicksLosesNothing();
    void unknownProvisionalIdIsDropped();
    void changesWhileARowIsOutDecideTheNextRow_data();
    void changesWhileARowIsOutDecideTheNextRow();
};

void TestSyncE2e::offlineRegistrationReachesTheServerFirstAndMapsItsId() {
    E2eEnv e(/*secretary=*/true);
    e.connectivity.current = {ConnectivityKind::none};
    // Setting the current value is not enough: the status service was already built, so the change
    // is also emitted for it to notice. The check below confirms that it did.
    e.connectivity.emitChange({ConnectivityKind::none});
    QVERIFY(!e.env->status->online());
    // Started while offline, so that the later change to wifi sets off the sending by itself;
    // after it the test makes no call to the worker.
    e.worker->start(&e.connectivity);
    // The spies are created before anything is queued, so that their counts include the refresh
    // caused by the local snapshot row.
    QSignalSpy patientsRefresh(e.env->status.get(),
                               &DesktopSyncStatusService::patientsListRefreshNonceChanged);
    QSignalSpy queueRefresh(e.env->status.get(), &DesktopSyncStatusService::queueListRefreshNonceChanged);
    // This direct read works because "offline" exists only in the faked connectivity. The
    // simulator stays reachable throughout, so an empty log later proves that the worker held
    // back, not that a connection failed.
    const std::int64_t queueId = e.waitingQueueId();
    QVERIFY(queueId > 0);

    // Offline: a queue call first, then the registration, then a prescription for the new patient.
    awaitVoid(e.env->outbox->enqueueQueueCall(true, queueId));
    const QString secret = u"Dunya-2024-x"_s;
    const QString rowId = *await(e.env->outbox->enqueueCreatePatient(
                                     registration(u"دنيا كريم"_s, u"07709990001"_s, secret), true))
                               .value;
    awaitVoid(appendLocalPendingPatientToQueueSnapshot(e.env->snapshots.get(), e.env->status.get(), 42, rowId,
                                                       true, u"دنيا كريم"_s, u"07709990001"_s));
    // Derived from the outbox row's id alone, so the same value can be worked out again at any
    // time. It lets the prescription point at a patient the server has not numbered yet.
    const std::int64_t provisional = desktopSyntheticPatientUserIdFromOutboxId(rowId);
    awaitVoid(e.env->outbox->enqueueWritePrescription(prescription(u"دنيا كريم"_s, provisional)));
    QCOMPARE(e.env->status->pendingOutgoing(), 3);
    QCOMPARE(queueRefresh.count(), 1); // the waiting row in today's snapshot

    // Triggers while offline send nothing.
    e.pass();
    // pass() has run by now, so the worker was really asked to send and declined because of the
    // connectivity state.
    QVERIFY(e.apiLog().empty());
    // The typed password must not appear as plain text in the files on disk, although the row
    // still has to carry it: the check on the sent body below expects it back whole.
    QVERIFY(!e.env->diskBytes().contains(secret.toUtf8()));

    // The connection returns.
    e.connectivity.emitChange({ConnectivityKind::wifi});
    QVERIFY(e.env->status->online());
    QVERIFY(
        waitUntil([&] { return e.env->status->pendingOutgoing() == 0 && !e.worker->isRunning(); }, 20000));
    QCOMPARE(e.env->status->failedOutgoing(), 0);
    QVERIFY(!e.env->status->syncing());

    const std::vector<Json> log = e.apiLog();
    // Exactly one request for each queued row: neither a resend nor a lookup by phone is expected
    // when every answer arrives.
    QCOMPARE(log.size(), size_t(3));
    QCOMPARE(jsonText(log[0], "method") + u' ' + jsonText(log[0], "path"),
             u"POST /api/v1/secretary/patients"_s);
    // Then the oldest first: the call (queued before the registration), then the prescription.
    QCOMPARE(jsonText(log[1], "method") + u' ' + jsonText(log[1], "path"),
             u"PUT /api/v1/secretary/queue/"_s + QString::number(queueId) + u"/call"_s);
    QCOMPARE(jsonText(log[2], "method") + u' ' + jsonText(log[2], "path"),
             u"POST /api/v1/doctor/prescriptions"_s);
    // The row's id doubles as the idempotency key, so sending the same row again carries the same
    // key and the server can recognise it.
    QCOMPARE(jsonText(log[0], "idempotency_key"), rowId);
    for (const Json &entry : log) {
        // Integer division keeps the hundreds, so 200 and 201 both give 2 while 302 gives 3 and
        // 422 gives 4.
        QVERIFY(_jsonInt(jsonAt(entry, "status")) / 100 == 2);
        QVERIFY(!jsonText(entry, "idempotency_key").isEmpty());
    }
    // The registration went with the password the secretary typed.
    QCOMPARE(jsonText(jsonAt(log[0], "body"), "password"), secret);

    // The server's id replaced the provisional one on the prescription.
    QCOMPARE(e.patientsWithPhone(u"07709990001"_s), 1);
    std::int64_t serverId = 0;
    const Json statePatients = e.server.state();
    for (const Json &p : jsonAt(statePatients, "patients"))
        if (jsonText(p, "phone") == u"07709990001"_s)
            serverId = _jsonInt(jsonAt(p, "id"));
    // The logged body is what left the client, so this shows the id was swapped before sending.
    // The check on the stored prescription below then shows that the server kept it.
    QCOMPARE(_jsonInt(jsonAt(jsonAt(log[2], "body"), "patient_user_id")), serverId);
    const auto prescriptions = e.prescriptionsFor(u"دنيا كريم"_s);
    QCOMPARE(prescriptions.size(), size_t(1));
    QCOMPARE(_jsonInt(jsonAt(prescriptions[0], "patient_user_id")), serverId);
    const Json map = *parseJson(**await(e.env->snapshots->get(u"offline_patient_id_map_v1"_s)).value);
    // The mapping is also saved under the provisional id, where prescriptions sent later can find
    // it.
    QCOMPARE(_jsonInt(jsonAt(map, toStd(QString::number(provisional)).c_str())), serverId);

    // Both refresh signals: patients once (registration), queue for the registration and the call.
    QCOMPARE(patientsRefresh.count(), 1);
    // Three in all: one was already counted while offline, for the local snapshot row, and the
    // registration and the call add one each.
    QCOMPARE(queueRefresh.count(), 3);
    QCOMPARE(e.env->status->patientsListRefreshNonce(), 1);
}

void TestSyncE2e::refusalFailsOneRowAndThePassGoesOn_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expectedError");
    // Longer than what a row keeps of an error: of 2500 characters the first 2000 are expected,
    // followed by an ellipsis, so 2001 in all.
    const QString longMessage = QString(2500, u'م');
    QTest::newRow("422 with a message")
        << 422 << u"رقم الهاتف مستخدم مسبقاً"_s << u"رقم الهاتف مستخدم مسبقاً"_s;
    QTest::newRow("409, message of 2500 characters") << 409 << longMessage << QString(2000, u'م') + u"…"_s;
    // An empty expected error means that the exact text is left open; the test then asks merely
    // for some text, so that a failed row always has something to show.
    QTest::newRow("404 without a message") << 404 << QString() << QString();
}

// A refusal concerns one row and trying again would not change it, so the row fails at once and
// the pass carries on. Compare the server errors test below, where the head row blocks those
// behind it.
void TestSyncE2e::refusalFailsOneRowAndThePassGoesOn() {
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, expectedError);
    E2eEnv e(/*secretary=*/false);
    const QString refused =
        *await(e.env->outbox->enqueueCreatePatient(registration(u"رفض"_s, u"07701112233"_s), false)).value;
    awaitVoid(e.env->outbox->enqueueWritePrescription(prescription(u"بعد الرفض"_s)));
    Json body = Json::object();
    if (!message.isEmpty())
        body["message"] = toStd(message);
    // One fault, limited to POST on the registration path, so the prescription queued behind it
    // meets a working server.
    e.server.failNext(u"doctor/patients"_s, 1, status, body, u"POST"_s);

    e.pass();
    const Json row = e.row(refused);
    QCOMPARE(jsonText(row, "status"), u"failed"_s);
    // The refusal is final on its first answer and does not go through the counted retries, so the
    // counter stays at 0 although a request was sent.
    QCOMPARE(_jsonInt(jsonAt(row, "attempts")), 0);
    if (!expectedError.isEmpty())
        QCOMPARE(jsonText(row, "last_error"), expectedError);
    else
        QVERIFY(!jsonText(row, "last_error").isEmpty());
    // The prescription behind it went in the same pass.
    QCOMPARE(e.prescriptionsFor(u"بعد الرفض"_s).size(), size_t(1));
    QCOMPARE(e.env->status->pendingOutgoing(), 0);
    QCOMPARE(e.env->status->failedOutgoing(), 1);
    // The refused registration added no patient, so the patient list must not be told to reload.
    QCOMPARE(e.env->status->patientsListRefreshNonce(), 0);
}

void TestSyncE2e::serverErrorsCountAttemptsUntilTheEighth_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("500") << 500;
    QTest::newRow("408 counts like a server error") << 408;
    QTest::newRow("503") << 503;
    QTest::newRow("429 asks to come back later") << 429;
}

// The faults last for eight requests and every pass makes one attempt at the head row. After pass
// 7 the row has 7 attempts and is still pending; after pass 8 it has 8 and is failed. The row
// behind must not overtake it in the meantime.
void TestSyncE2e::serverErrorsCountAttemptsUntilTheEighth() {
    QFETCH(int, status);
    E2eEnv e(/*secretary=*/false);
    const std::int64_t queueId = e.waitingQueueId();
    awaitVoid(e.env->outbox->enqueueQueueStartExam(false, queueId));
    awaitVoid(e.env->outbox->enqueueWritePrescription(prescription(u"خلف الخطأ"_s)));
    // The head is the start-exam row, as the older of the two. Its id is noted now because a later
    // peek would return the prescription once the head has failed.
    const QString head = jsonText(**await(e.env->outbox->peekNextPending()).value, "id");
    e.server.failNext(u"doctor/queue/"_s + QString::number(queueId) + u"/start-exam"_s, 8, status,
                      Json{{"message", "Server Error"}}, u"PUT"_s);

    for (int attempt = 1; attempt <= 8; ++attempt) {
        e.pass();
        const Json row = e.row(head);
        QCOMPARE(_jsonInt(jsonAt(row, "attempts")), attempt);
        QCOMPARE(jsonText(row, "status"), attempt < 8 ? u"pending"_s : u"failed"_s);
        QVERIFY(!jsonText(row, "last_error").isEmpty());
        // The row behind waits until the head has failed for good.
        QCOMPARE(e.prescriptionsFor(u"خلف الخطأ"_s).size(), size_t(0));
    }
    QCOMPARE(e.env->status->failedOutgoing(), 1);
    // Even the eighth pass, which marks the head as failed, ends there. It takes this ninth pass
    // to move on to the prescription.
    e.pass();
    QCOMPARE(e.prescriptionsFor(u"خلف الخطأ"_s).size(), size_t(1));
    QCOMPARE(e.env->status->pendingOutgoing(), 0);
}

// An expired sign-in says nothing about the row itself, so the row must stay as it was queued:
// pending, no attempt counted and no error noted. The pass also stops, since the rows behind would
// meet the same refusal.
void TestSyncE2e::expiredSignInStopsWithoutTouchingTheRow() {
    E2eEnv e(/*secretary=*/false);
    const QString id =
        *await(e.env->outbox->enqueueCreatePatient(registration(u"جلسة"_s, u"07705556677"_s), false)).value;
    awaitVoid(e.env->outbox->enqueueWritePrescription(prescription(u"ينتظر الجلسة"_s)));
    e.server.failNext(u"doctor/patients"_s, 1, 401, Json{{"message", "Unauthenticated."}}, u"POST"_s);

    e.pass();
    const Json row = e.row(id);
    QCOMPARE(jsonText(row, "status"), u"pending"_s);
    QCOMPARE(_jsonInt(jsonAt(row, "attempts")), 0);
    QVERIFY(!row.contains("last_error"));
    QCOMPARE(e.prescriptionsFor(u"ينتظر الجلسة"_s).size(), size_t(0));
    // Both rows are still waiting: the refused registration and the prescription that was not
    // tried.
    QCOMPARE(e.env->status->pendingOutgoing(), 2);

    // Retried on every later trigger: still refused while signed out, sent once signed in again.
    e.pass();
    QCOMPARE(_jsonInt(jsonAt(e.row(id), "attempts")), 0);
    // The 401 was an injected fault, so the server still accepts the token from the set-up. Saving
    // it again is the test's way of signing in.
    QCoro::waitFor(e.storage.storage->saveToken(e.token));
    e.pass();
    QCOMPARE(e.patientsWithPhone(u"07705556677"_s), 1);
    QCOMPARE(e.prescriptionsFor(u"ينتظر الجلسة"_s).size(), size_t(1));
    QCOMPARE(e.env->status->pendingOutgoing(), 0);
}

void TestSyncE2e::answerLostAfterTheServerAppliedStillGivesOneRecord_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("registration") << u"create"_s;
    QTest::newRow("prescription") << u"rx"_s;
    QTest::newRow("queue done") << u"done"_s;
}

// One dropped answer, checked for three kinds of row. The server has already applied the request,
// so a repeat must be matched by its key; without that, a second patient or prescription would
// appear.
void TestSyncE2e::answerLostAfterTheServerAppliedStillGivesOneRecord() {
    QFETCH(QString, kind);
    E2eEnv e(/*secretary=*/false);
    const std::int64_t queueId = e.waitingQueueId();
    QString path;
    if (kind == u"create"_s) {
        await(e.env->outbox->enqueueCreatePatient(registration(u"ضياع الرد"_s, u"07704443322"_s), false));
        path = u"doctor/patients"_s;
    } else if (kind == u"rx"_s) {
        awaitVoid(e.env->outbox->enqueueWritePrescription(prescription(u"ضياع الرد"_s)));
        path = u"doctor/prescriptions"_s;
    } else {
        awaitVoid(e.env->outbox->enqueueQueueMarkDone(false, queueId));
        path = u"doctor/queue/"_s + QString::number(queueId) + u"/done"_s;
    }
    // With afterApply the server carries out the request and then closes the connection without
    // answering, so the client cannot know that it took effect.
    e.server.dropNext(path, 1, /*afterApply=*/true);
    // Read before any pass runs, because a row that has been sent is no longer pending and could
    // not be peeked at afterwards.
    const QString id = jsonText(**await(e.env->outbox->peekNextPending()).value, "id");

    // Applied on the server, the answer never arrived. The request goes again (Qt itself resends
    // once when the connection closes before an answer; otherwise the next pass does) and the
    // server recognises it by its key.
    for (int pass = 0; pass < 3 && e.env->status->pendingOutgoing() > 0; ++pass)
        e.pass();
    QCOMPARE(e.env->status->pendingOutgoing(), 0);
    QCOMPARE(e.env->status->failedOutgoing(), 0);

    const std::vector<Json> log = e.apiLog();
    // Exactly two: the request whose answer was dropped and the one repeat that was answered,
    // whichever of Qt or the worker sent it.
    QCOMPARE(log.size(), size_t(2));
    QCOMPARE(jsonText(log[0], "fault"), u"drop"_s);
    for (const Json &entry : log)
        QCOMPARE(jsonText(entry, "idempotency_key"), id);
    // The server marks the second request as replayed: it recognised the key and answered without
    // applying the change again.
    QVERIFY(jsonAt(log[1], "replayed").get<bool>());
    if (kind == u"create"_s) {
        QCOMPARE(e.patientsWithPhone(u"07704443322"_s), 1);
        const Json map = *parseJson(**await(e.env->snapshots->get(u"offline_patient_id_map_v1"_s)).value);
        // The replayed answer still carried the patient's id, so the provisional id was mapped
        // just as after a normal answer, and once.
        QCOMPARE(map.size(), size_t(1));
    } else if (kind == u"rx"_s) {
        QCOMPARE(e.prescriptionsFor(u"ضياع الرد"_s).size(), size_t(1));
    } else {
        const Json stateQueue = e.server.state();
        for (const Json &q : jsonAt(stateQueue, "queue"))
            if (_jsonInt(jsonAt(q, "id")) == queueId)
                QCOMPARE(jsonText(q, "status"), u"done"_s);
    }
}

void TestSyncE2e::answerLostOnEveryAttemptGivesOneRecord_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ignoreKey");
    QTest::newRow("registration") << u"create"_s << false;
    QTest::newRow("registration, server ignores the key") << u"create"_s << true;
    QTest::newRow("prescription") << u"rx"_s << false;
    QTest::newRow("queue done") << u"done"_s << false;
}

// Here no answer arrives during the first pass, so the row has to survive it and be finished by
// the second. With ignoreKey the server would accept a repeat as a new registration, so the
// worker's lookup by phone is what prevents a duplicate.
void TestSyncE2e::answerLostOnEveryAttemptGivesOneRecord() {
    QFETCH(QString, kind);
    QFETCH(bool, ignoreKey);
    E2eEnv e(/*secretary=*/false);
    const std::int64_t queueId = e.waitingQueueId();
    const QString phone = u"07704443300"_s;
    QString path;
    // The faults are limited to one method because the lookup by phone is a GET on the same path
    // as the registration's POST.
    QString method = u"POST"_s;
    if (kind == u"create"_s) {
        await(e.env->outbox->enqueueCreatePatient(registration(u"ضياع كل الردود"_s, phone), false));
        path = u"doctor/patients"_s;
    } else if (kind == u"rx"_s) {
        awaitVoid(e.env->outbox->enqueueWritePrescription(prescription(u"ضياع كل الردود"_s)));
        path = u"doctor/prescriptions"_s;
    } else {
        awaitVoid(e.env->outbox->enqueueQueueMarkDone(false, queueId));
        path = u"doctor/queue/"_s + QString::number(queueId) + u"/done"_s;
        method = u"PUT"_s;
    }
    // Exactly one row was queued above, so the next pending row is the one under test.
    const QString id = jsonText(**await(e.env->outbox->peekNextPending()).value, "id");
    if (ignoreKey)
        e.server.setIgnoreIdempotencyKey(true, path);
    // Applied on the server, and every answer lost, Qt's own resend included.
    e.server.dropNext(path, -1, /*afterApply=*/true, method);

    e.pass();
    Json row = e.row(id);
    QCOMPARE(jsonText(row, "status"), u"pending"_s);
    QCOMPARE(_jsonInt(jsonAt(row, "attempts")), 0); // no answer: nothing counted
    QVERIFY(!e.requestsTo(method, path).empty());

    // The answers come back (clearing the faults clears the switch too, so it is set again); the
    // row is finished without a second effect.
    e.server.clearFaults();
    e.server.setIgnoreIdempotencyKey(ignoreKey, path);
    // Taken as a baseline instead of a fixed number, since Qt may have resent the request during
    // the first pass.
    const size_t postsBefore = e.requestsTo(method, path).size();
    e.pass();
    QCOMPARE(e.env->status->pendingOutgoing(), 0);
    QCOMPARE(e.env->status->failedOutgoing(), 0);
    // Every send, from both passes and from Qt's own resend, must carry the row's id as its key; a
    // fresh key would make a repeat look like a new change.
    for (const Json &entry : e.requestsTo(method, path))
        QCOMPARE(jsonText(entry, "idempotency_key"), id);

    if (kind == u"create"_s) {
        QCOMPARE(e.patientsWithPhone(phone), 1);
        // Looked up by phone instead of registered again.
        QCOMPARE(e.requestsTo(method, path).size(), postsBefore);
        // The lookup must name the phone in its query, which ties the patient that was found to
        // this registration.
        const auto lookups = e.requestsTo(u"GET"_s, u"doctor/patients"_s);
        QVERIFY(!lookups.empty());
        QVERIFY(jsonText(lookups.front(), "query").contains(phone));
        // The id found by the lookup is mapped like one from a registration answer. Exactly one
        // patient has the phone, as checked above, so this cannot pass as 0 equal to 0.
        QCOMPARE(e.mappedPatientId(desktopSyntheticPatientUserIdFromOutboxId(id)),
                 e.patientIdWithPhone(phone));
        // The list is refreshed once even though the registration was finished by a lookup and not
        // by its own answer.
        QCOMPARE(e.env->status->patientsListRefreshNonce(), 1);
    } else if (kind == u"rx"_s) {
        QCOMPARE(e.prescriptionsFor(u"ضياع كل الردود"_s).size(), size_t(1));
    } else {
        const Json stateQueue = e.server.state();
        for (const Json &q : jsonAt(stateQueue, "queue"))
            if (_jsonInt(jsonAt(q, "id")) == queueId)
                QCOMPARE(jsonText(q, "status"), u"done"_s);
    }
}

void TestSyncE2e::onlineRegistrationWhoseAnswerIsLost_data() {
    QTest::addColumn<int>("drops"); // -1: every attempt
    QTest::addColumn<bool>("ignoreKey");
    QTest::newRow("one answer lost: Qt's resend gets the first answer") << 1 << false;
    QTest::newRow("every answer lost: queued under the same key") << -1 << false;
    QTest::newRow("every answer lost, server ignores the key") << -1 << true;
}

// The same registration is first tried online and, if unanswered, queued under the same key. With
// one drop Qt's resend brings the answer and the test ends early; with -1 no attempt is answered
// and the outbox has to finish the work.
void TestSyncE2e::onlineRegistrationWhoseAnswerIsLost() {
    QFETCH(int, drops);
    QFETCH(bool, ignoreKey);
    E2eEnv e(/*secretary=*/true);
    const QString phone = u"07705550101"_s;
    const QString path = u"secretary/patients"_s;
    if (ignoreKey)
        e.server.setIgnoreIdempotencyKey(true, path);
    e.server.dropNext(path, drops, /*afterApply=*/true, u"POST"_s);

    // What the add-patient page does for one press: one key for the online attempt and its fallback.
    DoctorPatientsRepository patients(*e.api);
    const Json body = registration(u"ريم فاضل"_s, phone);
    const IdempotencyKey key = IdempotencyKey::create();
    const auto online = await(patients.createPatientWithBody(body, true, key));
    // Holds for all rows of the table: the key counts as sent even when no answer came back, since
    // the server may have applied the request.
    QVERIFY(key.wasSent());

    if (drops > 0) {
        // The first answer came back on Qt's resend: the password the server generated is shown,
        // and it is the one the patient's account has.
        QVERIFY(online.ok());
        // The body carried no password, so this one was made by the server. It would be lost to
        // the user if the replayed answer did not repeat it.
        const std::optional<QString> password = online.value->initialPassword;
        QVERIFY(password && !password->isEmpty());
        QCOMPARE(e.patientsWithPhone(phone), 1);
        const auto posts = e.requestsTo(u"POST"_s, path);
        QCOMPARE(posts.size(), size_t(2));
        QVERIFY(jsonAt(posts[1], "replayed").get<bool>());
        // Signing in with it proves that the password shown belongs to the stored account and is
        // not a new one made for the second request.
        const auto [status, answer] =
            e.server.request("POST", u"/api/v1/auth/login"_s,
                             toJsonBytes(Json{{"phone", toStd(phone)}, {"password", toStd(*password)}}));
        QCOMPARE(status, 200);
        return;
    }

    // No answer at all: an offline-like failure, so the page queues the registration under its key.
    const auto failure = errorAs<ServerCallFailure>(online.error);
    QVERIFY(failure.has_value());
    // The failure must count both as a connection failure and as offline-like; a refusal by the
    // server would have to be shown to the user instead of queued.
    QVERIFY(isConnectionFailure(*failure));
    QVERIFY(isOfflineLike(*failure));
    QCOMPARE(e.patientsWithPhone(phone), 1); // applied although unanswered
    const QString rowId = *await(e.env->outbox->enqueueCreatePatient(body, true, key)).value;
    // The given key becomes the row's id. The worker therefore sends under the key the server has
    // already seen, and the provisional id derives from it too.
    QCOMPARE(rowId, key.text());
    e.server.clearFaults();
    e.server.setIgnoreIdempotencyKey(ignoreKey, path);
    // Counted before the pass, so that the comparison below shows that the pass itself added no
    // POST.
    const size_t postsBefore = e.requestsTo(u"POST"_s, path).size();

    e.pass();
    QCOMPARE(e.env->status->pendingOutgoing(), 0);
    QCOMPARE(e.env->status->failedOutgoing(), 0);
    QCOMPARE(e.patientsWithPhone(phone), 1);
    // The replay found the patient by phone and sent no second registration.
    QCOMPARE(e.requestsTo(u"POST"_s, path).size(), postsBefore);
    QCOMPARE(e.mappedPatientId(desktopSyntheticPatientUserIdFromOutboxId(rowId)),
             e.patientIdWithPhone(phone));
}

void TestSyncE2e::outageOfTwentyTicksLosesNothing_data() {
    QTest::addColumn<QString>("outage");
    QTest::newRow("connections dropped") << u"drop"_s;
    QTest::newRow("connections reset") << u"reset"_s;
    QTest::newRow("server silent") << u"hang"_s;
}

// Many passes run against a server that never answers, then the server returns. The three rows
// must all survive the outage, and each must take effect exactly once afterwards.
void TestSyncE2e::outageOfTwentyTicksLosesNothing() {
    QFETCH(QString, outage);
    E2eEnv e(/*secretary=*/false);
    // The silent server is given up on quickly; the others fail at once.
    e.api->setTimeouts(std::chrono::seconds(5), std::chrono::milliseconds(300));
    const std::int64_t queueId = e.waitingQueueId();
    const QString phone = u"07706660001"_s;
    await(e.env->outbox->enqueueCreatePatient(registration(u"انقطاع طويل"_s, phone), false));
    awaitVoid(e.env->outbox->enqueueWritePrescription(prescription(u"انقطاع طويل"_s)));
    awaitVoid(e.env->outbox->enqueueQueueCall(false, queueId));
    QCOMPARE(e.env->status->pendingOutgoing(), 3);

    // The local network stays up while the server cannot be reached.
    if (outage == u"hang"_s) {
        e.server.setHang(true);
    } else {
        // The star covers every path and the empty method every kind of request. With afterApply
        // false nothing is applied during the outage, so whatever the server holds at the end was
        // sent after it.
        e.server.dropNext(u"*"_s, -1, /*afterApply=*/false, {}, outage);
    }
    QSignalSpy passes(e.worker.get(), &DesktopSyncWorker::passFinished);
    e.worker->start(&e.connectivity);
    // Set while the timer is active, which makes QTimer restart with the new interval.
    e.worker->timer().setInterval(20); // twenty ticks without waiting twelve seconds for each
    QVERIFY(waitUntil([&] { return passes.count() >= 21; }, 60000));
    // The timer is stopped before waiting for the worker, so no tick can start another pass and
    // the counts below stay still.
    e.worker->timer().stop();
    QVERIFY(waitUntil([&] { return !e.worker->isRunning(); }, 10000));
    // An unreachable server must not turn the status to offline: that follows the connectivity,
    // which did not change.
    QVERIFY(e.env->status->online());
    QCOMPARE(e.env->status->pendingOutgoing(), 3);
    QCOMPARE(e.env->status->failedOutgoing(), 0);
    const auto waiting = await(e.env->outbox->listRowsByTypeAndStatuses(u"create_patient"_s, {u"pending"_s}));
    QCOMPARE(waiting.value->size(), size_t(1));
    for (const Json &row : *waiting.value) {
        // Unanswered requests leave an error text but count no attempt. If they counted, a row
        // would have failed for good after 8 of these 21 passes.
        QCOMPARE(_jsonInt(jsonAt(row, "attempts")), 0);
        QVERIFY(!jsonText(row, "last_error").isEmpty());
    }

    // The server is back: the next tick sends everything, once.
    e.server.clearFaults();
    e.worker->timer().start(20);
    // Both conditions are needed: the last row may stop being pending shortly before its pass has
    // ended.
    QVERIFY(
        waitUntil([&] { return e.env->status->pendingOutgoing() == 0 && !e.worker->isRunning(); }, 20000));
    e.worker->timer().stop();
    QCOMPARE(e.env->status->failedOutgoing(), 0);
    QCOMPARE(e.patientsWithPhone(phone), 1);
    QCOMPARE(e.prescriptionsFor(u"انقطاع طويل"_s).size(), size_t(1));
    const Json stateQueue = e.server.state();
    for (const Json &q : jsonAt(stateQueue, "queue"))
        if (_jsonInt(jsonAt(q, "id")) == queueId)
            QCOMPARE(jsonText(q, "status"), u"called"_s);
    // Counts, for each key, the requests that really changed something: answered with a 2xx
    // status, not replayed, and not a GET, because a lookup by phone succeeds without creating
    // anything.
    std::map<QString, int> applied;
    for (const Json &entry : e.apiLog()) {
        const int status = int(_jsonInt(jsonAt(entry, "status")));
        if (status >= 200 && status < 300 && !jsonAt(entry, "replayed").get<bool>() &&
            jsonText(entry, "method") != u"GET"_s)
            ++applied[jsonText(entry, "idempotency_key")];
    }
    // Three keys for the three queued rows, each counted once: a missing key would be a lost
    // change, a count of 2 a change applied twice.
    QCOMPARE(applied.size(), size_t(3));
    for (const auto &[key, count] : applied)
        QCOMPARE(count, 1);
}

// A provisional id nobody mapped (its registration was refused or removed) goes by name alone.
void TestSyncE2e::unknownProvisionalIdIsDropped() {
    E2eEnv e(/*secretary=*/false);
    awaitVoid(e.env->outbox->enqueueWritePrescription(prescription(u"مجهول"_s, -1714551234567890)));
    e.pass();
    const std::vector<Json> log = e.apiLog();
    QCOMPARE(log.size(), size_t(1));
    QCOMPARE(_jsonInt(jsonAt(log[0], "status")), 201);
    // The field must be absent, not sent with the negative number, which is no patient of the
    // server.
    QVERIFY(!jsonAt(log[0], "body").contains("patient_user_id"));
    QCOMPARE(jsonText(jsonAt(log[0], "body"), "patient_name"), u"مجهول"_s);
    QCOMPARE(e.prescriptionsFor(u"مجهول"_s).size(), size_t(1));
    // Neither count can be negative, so a sum of 0 means that both are 0.
    QCOMPARE(e.env->status->pendingOutgoing() + e.env->status->failedOutgoing(), 0);
}

void TestSyncE2e::changesWhileARowIsOutDecideTheNextRow_data() {
    // Two queue rows are queued; while the first one's answer is held back, `meanwhile` happens. The
    // requests the server then sees, in order.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QStringList>("expected");
    const QString put = u"PUT queue"_s;
    QTest::newRow("nothing") << QString() << QStringList{put, put};
    QTest::newRow("a registration is queued: it goes before the second row")
        << u"registration"_s << QStringList{put, u"POST doctor/patients"_s, put};
    QTest::newRow("the second row fails and is cleared: nothing follows")
        << u"clear second"_s << QStringList{put};
}

// Checks that the worker chooses the next row from the outbox as it is when an answer arrives, and
// not from what it read earlier. A slow answer to the first row opens the window in which the
// outbox is changed.
void TestSyncE2e::changesWhileARowIsOutDecideTheNextRow() {
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, expected);
    E2eEnv e(/*secretary=*/false);
    const std::int64_t queueId = e.waitingQueueId();
    QVERIFY(queueId > 0);
    awaitVoid(e.env->outbox->enqueueQueueMarkDone(false, queueId));
    // The same change queued twice stays two rows, as the size check below confirms, so there is a
    // second row to overtake or remove.
    awaitVoid(e.env->outbox->enqueueQueueMarkDone(false, queueId));
    const auto rows =
        *await(e.env->outbox->listRowsByTypeAndStatuses(u"queue_mark_done"_s, {u"pending"_s})).value;
    QCOMPARE(rows.size(), size_t(2));
    const QString second = jsonText(rows[0], "id"); // newest first
    // Holds back queue answers by 1500 ms, long enough to change the outbox in between. A
    // registration has another path and is not delayed.
    e.server.setLatency(1500, u"/api/v1/doctor/queue/"_s);

    bool finished = false;
    // This starts the pass without waiting for it; the variable holds the running task, not the
    // lambda. The lambda is a temporary that is gone after this statement, so the worker and the
    // flag are passed as parameters: captures would be destroyed with it while the coroutine still
    // runs.
    auto pass = [](DesktopSyncWorker &worker, bool &done) -> QCoro::Task<void> {
        co_await worker.trySync();
        done = true;
    }(*e.worker, finished);
    // The first row has reached the server, whose answer waits; the worker has read what follows.
    QVERIFY(waitUntil([&] { return e.apiLog().size() == 1; }, 10000));
    // Lets the event loop run a little longer, well inside the 1500 ms, so the worker settles into
    // waiting. The check after it confirms that the pass is still open.
    QTest::qWait(100);
    QVERIFY(!finished);
    if (meanwhile == u"registration") {
        QVERIFY(await(e.env->outbox->enqueueCreatePatient(registration(u"أثناء الإرسال"_s, u"07705556677"_s),
                                                          false))
                    .ok());
    } else if (meanwhile == u"clear second") {
        // Clearing removes failed rows only, so the second row is first marked as failed; the
        // count of 1 shows that the first row, still on its way, was left alone.
        DesktopOutboxRowUpdate failed;
        failed.status = u"failed"_s;
        awaitVoid(e.env->outbox->updateRow(second, failed));
        QCOMPARE(*await(e.env->outbox->clearFailedOutboxRows()).value, 1);
    }
    QVERIFY(waitUntil([&] { return finished; }, 20000));

    QStringList seen;
    for (const Json &entry : e.apiLog()) {
        // The prefix has 8 characters, so "/api/v1/doctor/queue/5/done" becomes
        // "doctor/queue/5/done", which is then shortened to "queue". That keeps the expected lists
        // free of the queue id.
        const QString path = jsonText(entry, "path").mid(8); // after "/api/v1/"
        seen << jsonText(entry, "method") + u' ' + (path.startsWith(u"doctor/queue/"_s) ? u"queue"_s : path);
    }
    QCOMPARE(seen, expected);
    // Holds for the cleared row as well: it was removed, so it is neither pending nor failed.
    QCOMPARE(e.env->status->pendingOutgoing(), 0);
    QCOMPARE(e.env->status->failedOutgoing(), 0);
}

// Runs the slots under a QCoreApplication, which gives the timers and network calls an event loop
// without needing a display. The generated moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSyncE2e)
#include "tst_sync_e2e.moc"
