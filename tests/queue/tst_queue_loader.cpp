// The queue page's data flow and action roads without widgets, against the clinic server simulator
// and a real SQLite outbox and saved copy: which source is shown, when the saved copy is written (and
// when it must not be), the outbox's waiting changes laid over the rows, and every road an action can
// take, with the key of the action carried from the online attempt to the outbox row.
#include "features/doctor_desktop/repository/desktop_queue_loader.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "features/queue/queue_repository.h"
#include "patients/patients_test_env.h"
#include "support/devserver_fixture.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;
using Source = DesktopQueueLoad::Source;
using Road = DesktopQueueActionResult::Road;

// Lets QTest carry the enum as a column type in serverFailures_data. The macro has to stand at
// global scope, which is why the name is fully qualified here.
Q_DECLARE_METATYPE(velmora::DesktopQueueLoad::Source)

namespace {
// The success notice handed to every action. The online road returns it bare, while the roads that
// leave the change on this machine add their own suffix to it, so the tests compare against this
// text plus the suffix.
const QString kCalled = u"تم استدعاء المريض"_s;
} // namespace

// Each test starts from a reset simulator and a new environment made by init(), then drives the
// loader's coroutines to their end through load() and act(). The outcome is checked in up to four
// places that must agree: the returned value, the saved copy, the pending outbox rows, and the
// simulator's own state and request log. The usual order is an online load to fill m_shown and the
// copy, then picking a waiting row, switching the connection or arming a failure, and only then
// acting.
class TstQueueLoader : public QObject {
    Q_OBJECT

    test::DevServer m_server;
    std::unique_ptr<test::PatientsEnv> m_env;
    std::unique_ptr<QueueRepository> m_repo;
    // Built over the repository and the environment above, so it is declared after them and goes
    // before them.
    std::shared_ptr<DesktopQueueLoader> m_loader;
    // act() hands this to the loader through a callback, so the loader reads the rows when it
    // needs them. Nothing updates it after an action; a test that wants rows here sets them
    // itself.
    QueueRows m_shown; // what a page would show

    std::int64_t userId() const { return 1; }
    // Runs a load to its end. A load that could not get rows is still a value, with Source::failed
    // or Source::offlineNoCopy, so an exception or an empty result here means the test itself
    // cannot go on and the run is aborted.
    DesktopQueueLoad load() {
        auto out = test::await(m_loader->load([] { return true; }));
        if (!out.ok() || !*out.value)
            qFatal("load gave nothing");
        return **out.value;
    }
    // Runs one action to its end. A refused action is also a value, with Road::failed and a
    // notice; only an exception aborts the run. localPending marks a row that so far exists on
    // this machine alone.
    DesktopQueueActionResult act(DesktopQueueAction action, std::int64_t id, bool localPending = false) {
        auto out = test::await(m_loader->act(action, id, localPending, kCalled, [this] { return m_shown; }));
        if (!out.ok())
            qFatal("act failed");
        return *out.value;
    }
    // The rows as they were stored, without the waiting outbox changes that load() lays over them.
    // An absent copy is nullopt, which is different from a stored empty list.
    std::optional<QueueRows> savedCopy() { return *test::await(m_loader->readSavedCopy()).value; }
    // awaitVoid gives back the exception of the task, so a null result means the copy was written.
    void save(const QueueRows &rows) { QVERIFY(!test::awaitVoid(m_loader->saveCopy(rows))); }
    // Looks at pending rows alone: an empty result says that nothing of this type is waiting, not
    // that nothing was ever queued.
    std::vector<Json> outboxRows(const QString &type) {
        return *test::await(m_env->outbox->listRowsByTypeAndStatuses(type, {u"pending"_s})).value;
    }
    // Asks the simulator directly instead of going through the API client, so it also works while
    // the environment is offline. An unknown id gives an empty text.
    QString serverStatus(std::int64_t id) {
        const Json state = m_server.state();
        for (const Json &q : jsonAt(state, "queue"))
            if (queueIdFromValue(jsonAt(q, "id")) == id)
                return jsonText(q, "status");
        return {};
    }
    // The first waiting patient in the simulator's own queue, or 0 when there is none. It can be
    // called offline too.
    std::int64_t waitingId() {
        const Json state = m_server.state();
        for (const Json &q : jsonAt(state, "queue"))
            if (jsonText(q, "status") == QueueStatus::waiting)
                return queueIdFromValue(jsonAt(q, "id"));
        return 0;
    }
    // Keeps the log entries of one HTTP method whose path contains "/queue/", so sign-in and other
    // traffic does not count. An empty PUT list is the tests' proof that no action reached the
    // server.
    QList<Json> requests(const QString &method) {
        QList<Json> out;
        for (const Json &entry : m_server.log())
            if (jsonText(entry, "method") == method && jsonText(entry, "path").contains(u"/queue/"_s))
                out << entry;
        return out;
    }
    // A missing row gives an empty text, which matches no real status, so a lost row fails the
    // comparison instead of passing it.
    static QString statusOf(const QueueRows &rows, std::int64_t id) {
        for (const Json &row : rows)
            if (queueRowId(row) == id)
                return queueRowStatus(row);
        return {};
    }
    // One made-up row, clearly unlike the simulator's seeded list of nine or more. Seeing exactly
    // this row after a load shows that it came from the saved copy.
    static QueueRows copyRows() {
        return {
            Json{{"id", 5}, {"queue_number", 1}, {"status", "waiting"}, {"patient", {{"name", "محفوظ"}}}}};
    }

  private slots:
    // The simulator is reset before the login, because the token has to belong to the fresh state.
    // The loader comes last, over the repository and the signed-in environment, for the doctor's
    // side of the account (secretary flag false).
    void init() {
        m_server.reset();
        const QString token = m_server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                                  QString::fromLatin1(test::DevServer::doctorPassword));
        m_env = std::make_unique<test::PatientsEnv>(m_server.apiBase());
        m_env->signIn(token);
        m_repo = std::make_unique<QueueRepository>(*m_env->api);
        m_loader = DesktopQueueLoader::create(*m_repo, *m_env->status, m_env->outbox, m_env->snapshots,
                                              userId(), false);
        // The login made above must not be counted among a test's requests.
        m_server.clearLog();
        m_shown.clear();
    }
    // Takes things down in the reverse order of init(): the loader was built over the repository
    // and the environment, and the repository over the environment's API client.
    void cleanup() {
        m_loader.reset();
        m_repo.reset();
        m_env.reset();
    }

    void onlineLoadIsSavedAndReadBackOffline() {
        const DesktopQueueLoad online = load();
        QCOMPARE(online.source, Source::server);
        QVERIFY(online.rows.size() >= 9);
        // The test never calls save() itself; the online load has to write the copy on its own.
        QVERIFY((savedCopy()) == (std::optional<QueueRows>(online.rows)));

        m_env->setOnline(false);
        m_server.clearLog();
        const DesktopQueueLoad offline = load();
        QCOMPARE(offline.source, Source::savedCopy);
        QVERIFY((offline.rows) == (online.rows));
        // An offline load must not even try the network.
        QVERIFY(m_server.log().empty());
    }

    void offlineWithoutCopyOrWithAnotherAccountsCopy() {
        m_env->setOnline(false);
        QCOMPARE(load().source, Source::offlineNoCopy);
        // The secretary's copy (same user id, other flag) and a copy under this key whose account is
        // someone else's are both not this account's.
        auto secretary = DesktopQueueLoader::create(*m_repo, *m_env->status, m_env->outbox, m_env->snapshots,
                                                    userId(), true);
        QVERIFY(!test::awaitVoid(secretary->saveCopy(copyRows())));
        QCOMPARE(load().source, Source::offlineNoCopy);
        // The key is right for this account, but the text inside names "9_false". The key alone is
        // therefore not enough: the account written in the copy has to match as well.
        QVERIFY(!test::awaitVoid(
            m_env->snapshots->put(DesktopOfflineSnapshotStore::queueTodayKey(userId(), false),
                                  DesktopQueueLoader::snapshotText(u"9_false"_s, copyRows()))));
        QCOMPARE(load().source, Source::offlineNoCopy);
        // A copy that does not parse counts as no copy; it must not turn into an error or an
        // exception.
        QVERIFY(!test::awaitVoid(m_env->snapshots->put(
            DesktopOfflineSnapshotStore::queueTodayKey(userId(), false), u"{not json"_s)));
        QCOMPARE(load().source, Source::offlineNoCopy);
    }

    // The saved copy stands in for a server that is in trouble (500, 503), but not for one that
    // answered with a refusal: after 401, 404 or 422 the user must see the failure, even though
    // older rows are at hand.
    void serverFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withCopy");
        QTest::addColumn<Source>("source");
        QTest::newRow("503 with a copy") << 503 << true << Source::savedCopy;
        QTest::newRow("500 with a copy") << 500 << true << Source::savedCopy;
        QTest::newRow("503 without a copy") << 503 << false << Source::failed;
        QTest::newRow("401 with a copy") << 401 << true << Source::failed;
        QTest::newRow("404 with a copy") << 404 << true << Source::failed;
        QTest::newRow("422 with a copy") << 422 << true << Source::failed;
    }
    void serverFailures() {
        QFETCH(int, status);
        QFETCH(bool, withCopy);
        QFETCH(Source, source);
        if (withCopy)
            save(copyRows());
        // One failure is armed, so a silently repeated GET would reach the healthy simulator and
        // give Source::server instead of the expected source.
        m_server.failNext(u"doctor/queue/today"_s, 1, status,
                          Json{{"success", false}, {"message", "رسالة الخادم"}}, u"GET"_s);
        const DesktopQueueLoad out = load();
        QCOMPARE(out.source, source);
        if (source == Source::savedCopy) {
            QVERIFY((out.rows) == (copyRows()));
            QVERIFY(!out.error);
        } else {
            // The text has two lines: the fixed sentence of the page, then the message the server
            // sent.
            QCOMPARE(out.error, std::optional<QString>(u"تعذر تحميل طابور اليوم.\nرسالة الخادم"_s));
        }
        if (withCopy) // a failure never touches the copy
            QVERIFY((savedCopy()) == (std::optional<QueueRows>(copyRows())));
    }

    // setOnline(false) is not called here, so the loader does try the request and the failure
    // comes from the connection itself. That is why the result without a copy is Source::failed
    // and not Source::offlineNoCopy.
    void refusedConnectionFallsBackToTheCopy() {
        test::PatientsEnv refused;
        QueueRepository repo(*refused.api);
        auto loader =
            DesktopQueueLoader::create(repo, *refused.status, refused.outbox, refused.snapshots, 1, false);
        auto none = test::await(loader->load([] { return true; }));
        QCOMPARE((*none.value)->source, Source::failed);
        QVERIFY((*none.value)->error->startsWith(u"تعذر تحميل طابور اليوم.\n"_s));
        QVERIFY(!test::awaitVoid(loader->saveCopy(copyRows())));
        auto copy = test::await(loader->load([] { return true; }));
        QCOMPARE((*copy.value)->source, Source::savedCopy);
        QVERIFY((*copy.value)->rows == copyRows());
    }

    // All three bodies arrive with status 200, so the status alone cannot tell them from a real
    // answer; the shape of the data decides whether the copy may be replaced.
    void aBodyThatIsNoListIsShownEmptyButNeverSaved_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::newRow("HTML") << QByteArray("<html>portal</html>") << u"text/html"_s;
        QTest::newRow("data null") << QByteArray(R"({"success":true,"data":null})") << u"application/json"_s;
        QTest::newRow("data object") << QByteArray(R"({"data":{}})") << u"application/json"_s;
    }
    void aBodyThatIsNoListIsShownEmptyButNeverSaved() {
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        save(copyRows());
        m_server.failNextRaw(u"doctor/queue/today"_s, 1, 200, body, contentType, u"GET"_s);
        const DesktopQueueLoad out = load();
        QCOMPARE(out.source, Source::server);
        QVERIFY(out.rows.empty());
        QVERIFY((savedCopy()) == (std::optional<QueueRows>(copyRows())));
        // An empty list that did arrive as a list is a real empty day and is saved.
        m_server.failNextRaw(u"doctor/queue/today"_s, 1, 200, R"({"data":[]})", u"application/json"_s,
                             u"GET"_s);
        QVERIFY(load().rows.empty());
        // An optional holding an empty list, not nullopt: the earlier one-row copy has been
        // replaced, not removed.
        QVERIFY((savedCopy()) == (std::optional<QueueRows>(QueueRows{})));
    }

    void waitingChangesAreLaidOverTheServersRows() {
        const std::int64_t id = waitingId();
        // The changes are laid on in the order they were queued: waiting becomes called, then in
        // exam. If the secretary's row below were counted too, the result would be done.
        QVERIFY(!test::awaitVoid(m_env->outbox->enqueueQueueCall(false, id)));
        QVERIFY(!test::awaitVoid(m_env->outbox->enqueueQueueStartExam(false, id)));
        // The secretary's change is not this account's.
        QVERIFY(!test::awaitVoid(m_env->outbox->enqueueQueueMarkDone(true, id)));
        const DesktopQueueLoad out = load();
        // Nothing has been sent yet, so the in-exam status in the loaded rows can only come from
        // the outbox.
        QCOMPARE(serverStatus(id), QueueStatus::waiting);
        QVERIFY((statusOf(out.rows, id)) == (QueueStatus::inExam));
        // The copy keeps what the server said; the overlay is made again on every read.
        QVERIFY((statusOf(*savedCopy(), id)) == (QueueStatus::waiting));
        m_env->setOnline(false);
        QVERIFY((statusOf(load().rows, id)) == (QueueStatus::inExam));
    }

    void onlineActionGoesToTheServerWithAKey() {
        m_shown = load().rows;
        const std::int64_t id = waitingId();
        m_server.clearLog();
        const DesktopQueueActionResult out = act(DesktopQueueAction::call, id);
        QCOMPARE(out.road, Road::online);
        QCOMPARE(out.notice, kCalled);
        // The online road returns no rows, while the roads that change the row on this machine
        // return the patched list.
        QVERIFY(!out.rows);
        const QList<Json> puts = requests(u"PUT"_s);
        QCOMPARE(puts.size(), 1);
        QVERIFY(!jsonText(puts[0], "idempotency_key").isEmpty());
        QCOMPARE(serverStatus(id), QueueStatus::called);
        QVERIFY(outboxRows(DesktopOutboxTypes::queueCall).empty());
    }

    // Offline, the change has to land in three places together: the returned rows, the saved copy,
    // so that it survives a reload, and the outbox, so that it reaches the server later. The
    // simulator itself must stay untouched.
    void offlineActionIsQueuedPatchedAndSaved() {
        m_shown = load().rows;
        const std::int64_t id = waitingId();
        m_env->setOnline(false);
        m_server.clearLog();
        const DesktopQueueActionResult out = act(DesktopQueueAction::call, id);
        QCOMPARE(out.road, Road::offline);
        QCOMPARE(out.notice, kCalled + u" — سيتم المزامنة مع الخادم عند عودة الإنترنت."_s);
        QVERIFY((statusOf(*out.rows, id)) == (QueueStatus::called));
        QVERIFY((statusOf(*savedCopy(), id)) == (QueueStatus::called));
        const auto queued = outboxRows(DesktopOutboxTypes::queueCall);
        QCOMPARE(queued.size(), size_t(1));
        QCOMPARE(queueIdFromValue(jsonAt(jsonAt(queued[0], "payload"), "queue_id")), id);
        QVERIFY(requests(u"PUT"_s).isEmpty());
        QCOMPARE(serverStatus(id), QueueStatus::waiting);
    }

    void offlineLikeFailureQueuesUnderTheAttemptsKey() {
        m_shown = load().rows;
        const std::int64_t id = waitingId();
        // The server applies the call and the connection drops before the answer.
        m_server.dropNext(u"doctor/queue/"_s + QString::number(id) + u"/call"_s, 4, true, u"PUT"_s);
        m_server.clearLog();
        const DesktopQueueActionResult out = act(DesktopQueueAction::call, id);
        QCOMPARE(out.road, Road::afterFailure);
        QCOMPARE(out.notice, kCalled + u" — سيتم المزامنة لاحقاً."_s);
        QVERIFY((statusOf(*out.rows, id)) == (QueueStatus::called));
        const auto queued = outboxRows(DesktopOutboxTypes::queueCall);
        QCOMPARE(queued.size(), size_t(1));
        const QList<Json> puts = requests(u"PUT"_s);
        // The client may repeat a dropped PUT, so the number of attempts is left open.
        QVERIFY(!puts.isEmpty());
        // The outbox row's id is the key of the first attempt. When the row is sent later, the
        // server can recognise an action it may already have applied; a new key would make it look
        // like a second call.
        QCOMPARE(jsonText(queued[0], "id"), jsonText(puts[0], "idempotency_key"));
    }

    // Unlike a load, an action takes a 503 as a refusal: the server did answer, so nothing is
    // queued. Queueing after a failure is for an attempt that got no answer.
    void refusedActionChangesNothing_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("422") << 422;
        QTest::newRow("503") << 503;
    }
    void refusedActionChangesNothing() {
        QFETCH(int, status);
        m_shown = load().rows;
        const QueueRows before = *savedCopy();
        const std::int64_t id = waitingId();
        m_server.failNext(u"doctor/queue/"_s + QString::number(id) + u"/call"_s, 1, status,
                          Json{{"success", false}, {"message", "مرفوض"}}, u"PUT"_s);
        const DesktopQueueActionResult out = act(DesktopQueueAction::call, id);
        QCOMPARE(out.road, Road::failed);
        QCOMPARE(out.notice, u"تعذر تنفيذ الإجراء: مرفوض"_s);
        QVERIFY(!out.rows);
        QVERIFY(outboxRows(DesktopOutboxTypes::queueCall).empty());
        QVERIFY((*savedCopy()) == (before));
    }

    // The loader is given no outbox, so the offline road cannot queue the call. The copy must then
    // stay as it was, or the page would show a change that nothing will ever send.
    void aFailingOutboxChangesNothing() {
        auto noOutbox =
            DesktopQueueLoader::create(*m_repo, *m_env->status, nullptr, m_env->snapshots, userId(), false);
        m_shown = load().rows;
        const QueueRows before = *savedCopy();
        m_env->setOnline(false);
        // Called directly, since the act() helper goes through m_loader, which does have an
        // outbox.
        auto out = test::await(
            noOutbox->act(DesktopQueueAction::call, waitingId(), false, kCalled, [this] { return m_shown; }));
        QCOMPARE(out.value->road, Road::failed);
        QVERIFY(out.value->notice.startsWith(u"تعذر تنفيذ الإجراء: "_s));
        QVERIFY(!out.value->rows);
        QVERIFY((*savedCopy()) == (before));
    }

    void localPendingRowIsChangedHereOnly() {
        m_shown = {Json{{"id", -1734},
                        {"queue_number", "جديد"},
                        {"status", "waiting"},
                        {"patient", {{"id", -1734}, {"name", "جديد"}, {"phone", "0770"}}},
                        {"desktop_pending_outbox_id", "1734_5"}}};
        m_server.clearLog();
        // The environment is online, yet the pending flag decides the road: the server knows no
        // row -1734, so a PUT or an outbox row with that id would lead nowhere. The new status
        // lives in the rows and the copy alone.
        const DesktopQueueActionResult out = act(DesktopQueueAction::call, -1734, true);
        QCOMPARE(out.road, Road::localOnly);
        QCOMPARE(out.notice,
                 kCalled + u" — مُسجَّل على الجهاز فقط حتى يُرفع ملف المريض ويُنشأ دوره على الخادم."_s);
        QVERIFY((statusOf(*out.rows, -1734)) == (QueueStatus::called));
        QVERIFY((statusOf(*savedCopy(), -1734)) == (QueueStatus::called));
        QVERIFY(outboxRows(DesktopOutboxTypes::queueCall).empty());
        QVERIFY(requests(u"PUT"_s).isEmpty());
    }

    // An offline call, then the connection returns and "done" is clicked before the sync worker ran:
    // the done waits behind the call, and the server ends with done.
    void offlineCallThenOnlineDoneEndsDone() {
        m_shown = load().rows;
        const std::int64_t id = waitingId();
        m_env->setOnline(false);
        QCOMPARE(act(DesktopQueueAction::call, id).road, Road::offline);
        m_env->setOnline(true);
        m_server.clearLog();
        // Sent at once, the done would overtake the call still waiting in the outbox, and the late
        // call could then put a finished patient back to called.
        const DesktopQueueActionResult done = act(DesktopQueueAction::markDone, id);
        QCOMPARE(done.road, Road::behindPending);
        QVERIFY((statusOf(*done.rows, id)) == (QueueStatus::done));
        QVERIFY(requests(u"PUT"_s).isEmpty());

        // The worker is made only now, so nothing could empty the outbox before the done was
        // queued.
        DesktopSyncWorker worker(*m_env->outbox, *m_env->snapshots, *m_env->status, *m_env->api);
        QVERIFY(!test::awaitVoid(worker.trySync()));
        // The log and the server's status can be judged only after the run has finished.
        QVERIFY(test::waitUntil([&] { return !worker.isRunning(); }, 20000));
        const QList<Json> puts = requests(u"PUT"_s);
        QCOMPARE(puts.size(), 2);
        QVERIFY(jsonText(puts[0], "path").endsWith(u"/call"_s));
        QVERIFY(jsonText(puts[1], "path").endsWith(u"/done"_s));
        QCOMPARE(serverStatus(id), QueueStatus::done);
        // Nothing waits any more, so the next action goes straight to the server.
        QVERIFY(outboxRows(DesktopOutboxTypes::queueMarkDone).empty());
    }

    // The id "7.0" matches 7 and keeps its text, and the other fields survive. The bare text "7"
    // is not an object, so it passes through unchanged although it reads like the id.
    void patchChangesOnlyObjectRowsOfTheId() {
        const QueueRows rows{Json{{"id", "7.0"}, {"status", "waiting"}, {"x", 1}}, Json("7"),
                             Json{{"id", 8}, {"status", "waiting"}}};
        const QueueRows out = DesktopQueueLoader::patchStatus(rows, 7, QueueStatus::called);
        QVERIFY((out[0]) == ((Json{{"id", "7.0"}, {"status", "called"}, {"x", 1}})));
        QVERIFY((out[1]) == (Json("7")));
        QVERIFY((out[2]) == (rows[2]));
    }
};

// No widgets are used, so a core application is enough and the test needs no display.
QTEST_GUILESS_MAIN(TstQueueLoader)
#include "tst_queue_loader.moc"
