// A separate client process runs sync passes and is killed with SIGKILL at random moments, again and
// again; afterwards every queued operation exists exactly once on the clinic server simulator.
#include "core/network/api_client.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "support/devserver_fixture.h"
#include "support/test_helpers.h"
#include "sync_test_env.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;
using namespace Qt::Literals::StringLiterals;

// Queues registrations, prescriptions that depend on them and queue changes in a folder, then lets
// one client process after another work on that folder and kills each one that outlives a random
// lifetime. A client that exits with code 0 ends the rounds; if none does, a last one runs
// undisturbed. The verdict comes from the server's state and request log, and from the outbox
// opened again at the end. The database must be closed before the first client starts, and each
// client must be gone before the next.
class TestSyncCrash : public QObject {
    Q_OBJECT
  private slots:
    void killedClientNeverLosesNorDoublesAnOperation_data();
    void killedClientNeverLosesNorDoublesAnOperation();
};

void TestSyncCrash::killedClientNeverLosesNorDoublesAnOperation_data() {
    QTest::addColumn<bool>("ignoreKeyForRegistrations");
    QTest::newRow("server honours the key") << false;
    QTest::newRow("server ignores the key of registrations") << true;
}

void TestSyncCrash::killedClientNeverLosesNorDoublesAnOperation() {
    QFETCH(bool, ignoreKeyForRegistrations);
    DevServer server;
    server.reset();
    const QString token = server.loginToken(QString::fromLatin1(DevServer::secretaryPhone),
                                            QString::fromLatin1(DevServer::secretaryPassword));
    QTemporaryDir folder;
    const QString secretsPath = QDir(folder.path()).filePath(u"secrets.json"_s);

    // Queue the work as the program would while offline, then leave the file to the client.
    std::vector<std::int64_t> queueIds;
    // Held in a variable because the loop walks inside it; before C++23 a temporary passed to
    // jsonAt would be destroyed before the first turn.
    const Json stateQueue = server.state();
    for (const Json &q : jsonAt(stateQueue, "queue"))
        if (jsonText(q, "status") != u"left"_s)
            queueIds.push_back(_jsonInt(jsonAt(q, "id")));
    QVERIFY(!queueIds.empty());
    const int registrations = 12;
    {
        // The block ends the life of the stores and so releases the database before a client opens
        // it. The client gets only the folder, so the token has to be in the secrets file there.
        FileSecureStore secure(secretsPath);
        QCoro::waitFor(secure.write(u"auth_token"_s, token));
        DesktopLocalDatabase db(&secure, QDir(folder.path()).filePath(u"support"_s),
                                QDir(folder.path()).filePath(u"documents"_s));
        DesktopSyncStatusService status(nullptr, nullptr);
        DesktopOutboxStore outbox(db, status);
        for (int i = 0; i < registrations; ++i) {
            Json body = Json::object();
            body["name"] = toStd(u"مريض انقطاع "_s + QString::number(i));
            // Gives 07719000000 to 07719000009 and then 077190000010 and 077190000011. They are
            // all different, and the checks below compare whole numbers.
            body["phone"] = toStd(u"0771900000"_s + QString::number(i));
            // Registrations with even i carry a typed password and the others none, so both kinds
            // meet the kills.
            if (i % 2 == 0)
                body["password"] = toStd(u"Crash-pass-"_s + QString::number(i));
            const QString rowId = *await(outbox.enqueueCreatePatient(body, true)).value;
            Json rx = Json::object();
            rx["patient_name"] = toStd(u"مريض انقطاع "_s + QString::number(i));
            rx["paper_size"] = "A5";
            // No server id exists yet. The prescription names its patient by the provisional id,
            // which the client must replace once the registration is through.
            rx["patient_user_id"] = desktopSyntheticPatientUserIdFromOutboxId(rowId);
            rx["diagnosis"] = toStd(u"وصفة انقطاع "_s + QString::number(i));
            QVERIFY(!awaitVoid(outbox.enqueueWritePrescription(rx)));
        }
        for (std::int64_t id : queueIds)
            QVERIFY(!awaitVoid(outbox.enqueueQueueMarkDone(true, id)));
        // Two rows for each registration plus the queue changes: with 3 queue entries, 12 * 2 + 3
        // = 27.
        QCOMPARE(status.pendingOutgoing(), registrations * 2 + int(queueIds.size()));
    }
    server.clearLog();
    // Without the key a registration sent again would be a second registration (refused: the phone is
    // taken); the client has to find the patient by phone instead.
    if (ignoreKeyForRegistrations)
        server.setIgnoreIdempotencyKey(true, u"secretary/patients"_s);
    // Each request takes a while, so kills land before, during and after requests.
    server.setLatency(25);

    const QString client = QCoreApplication::applicationDirPath() + u"/sync_crash_client"_s;
    // The seed is printed so that the lifetimes of a failed run can be drawn again, though process
    // timing still varies.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo() << "random seed" << seed;
    QRandomGenerator random(seed);
    int kills = 0;
    bool finished = false;
    for (int round = 0; round < 80 && !finished; ++round) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(client, {folder.path(), server.apiBase()});
        QVERIFY(p.waitForStarted());
        // 20 to 249 ms, as the upper bound is excluded.
        const int lifetimeMs = int(random.bounded(20, 250));
        // False means the time ran out with the client still at work. A client that ended by
        // itself counts as finished only with a normal exit and code 0; otherwise the next round
        // starts another.
        if (p.waitForFinished(lifetimeMs)) {
            finished = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
            continue;
        }
        p.kill(); // SIGKILL: no clean-up of any kind
        // Waits for the process to be gone, so that two clients never work on the same database.
        QVERIFY(p.waitForFinished(5000));
        ++kills;
    }
    server.setLatency(0);
    if (!finished) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(client, {folder.path(), server.apiBase()});
        // Up to a minute without kills and without added latency, for whatever the interrupted
        // rounds left over.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().contains("DONE failed=0"));
    }
    qInfo() << "client killed" << kills << "times";
    // Without this the test could pass on a fast machine where clients finish before they are ever
    // killed.
    QVERIFY2(kills >= 5, "the client was hardly ever interrupted");

    // Every operation exactly once: one patient per phone, one prescription per patient, with the
    // server's id; each queue change applied once (retries were answered from the server's memory).
    const Json state = server.state();
    for (int i = 0; i < registrations; ++i) {
        const QString phone = u"0771900000"_s + QString::number(i);
        std::vector<std::int64_t> ids;
        for (const Json &p : jsonAt(state, "patients"))
            if (jsonText(p, "phone") == phone)
                ids.push_back(_jsonInt(jsonAt(p, "id")));
        QCOMPARE(ids.size(), size_t(1));
        int prescriptions = 0;
        for (const Json &p : jsonAt(state, "prescriptions")) {
            if (jsonText(jsonAt(p, "body"), "diagnosis") == u"وصفة انقطاع "_s + QString::number(i)) {
                ++prescriptions;
                // Also rules out a prescription stored under its negative provisional id.
                QCOMPARE(_jsonInt(jsonAt(p, "patient_user_id")), ids.front());
            }
        }
        QCOMPARE(prescriptions, 1);
    }
    std::map<QString, int> applied;
    for (const Json &entry : server.log()) {
        const QString key = jsonText(entry, "idempotency_key");
        const int status = int(_jsonInt(jsonAt(entry, "status")));
        // Replays and refusals changed nothing on the server, so only fresh 2xx answers count.
        // Requests without a key, which belong to no outbox row, are left out.
        if (!key.isEmpty() && !jsonAt(entry, "replayed").get<bool>() && status >= 200 && status < 300)
            ++applied[key];
    }
    // Each outbox row has its own key, so a missing key here is a lost operation and a count above
    // 1 below is a doubled one.
    QCOMPARE(applied.size(), size_t(registrations * 2) + queueIds.size());
    for (const auto &[key, count] : applied)
        QVERIFY2(count == 1, qPrintable(key));

    DesktopLocalDatabase db(nullptr, QDir(folder.path()).filePath(u"support"_s), {});
    DesktopSyncStatusService status(nullptr, nullptr);
    DesktopOutboxStore outbox(db, status);
    // An empty outbox alone could also mean rows given up on, hence the count of failed rows next
    // to it.
    QCOMPARE(*await(outbox.pendingCount()).value, 0);
    QCOMPARE(*await(outbox.failedCount()).value, 0);
}

QTEST_GUILESS_MAIN(TestSyncCrash)
#include "tst_sync_crash.moc"
