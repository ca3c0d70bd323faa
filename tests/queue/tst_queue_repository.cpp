// Today's queue repository and state holder against the clinic server simulator: the doctor's and
// the secretary's paths, bodies that are not a list (HTML, null, an object, text), rows of any shape,
// server failures passed on, and the key of a user action on the PUT.
#include "features/queue/queue_controller.h"
#include "features/queue/queue_repository.h"
#include "patients/patients_test_env.h"
#include "support/devserver_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Each test gets a reset simulator, a new environment and a repository over its API client, signed
// in as the doctor unless it signs in again as the secretary. Answers are either the simulator's
// seeded data or failures and raw bodies armed just before the call, and what was really sent is
// read back from the simulator's log. The last test puts the controller on top of the same
// repository.
class TstQueueRepository : public QObject {
    Q_OBJECT

    test::DevServer m_server;
    std::unique_ptr<test::PatientsEnv> m_env;
    // Uses the API client of the environment above, so it is made after it and released before it.
    std::unique_ptr<QueueRepository> m_repo;

    // Can be called again inside a test to change the role. The log is cleared afterwards, so the
    // login does not show up in lastRequest().
    void signIn(bool secretary) {
        const QString token =
            secretary ? m_server.loginToken(QString::fromLatin1(test::DevServer::secretaryPhone),
                                            QString::fromLatin1(test::DevServer::secretaryPassword))
                      : m_server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                            QString::fromLatin1(test::DevServer::doctorPassword));
        m_env->signIn(token);
        m_server.clearLog();
    }
    // A body that is no list is still a successful fetch, with wellFormed false. The tests for
    // real failures call getTodayQueue directly, because an exception here aborts the run.
    QueueFetch fetch(bool secretary = false) {
        auto out = test::await(m_repo->fetchTodayQueue(secretary));
        if (!out.ok())
            qFatal("fetch failed");
        return *out.value;
    }
    // The newest log entry, or a null value when nothing was sent.
    Json lastRequest() {
        const Json log = m_server.log();
        return log.empty() ? Json() : log.back();
    }

  private slots:
    void init() {
        m_server.reset();
        m_env = std::make_unique<test::PatientsEnv>(m_server.apiBase());
        m_repo = std::make_unique<QueueRepository>(*m_env->api);
        // Needs the environment, so it comes last; tests start with the doctor's token and an
        // empty log.
        signIn(false);
    }
    void cleanup() {
        m_repo.reset();
        m_env.reset();
    }

    void doctorAndSecretaryReadTodaysList() {
        for (const bool secretary : {false, true}) {
            signIn(secretary);
            const QueueFetch list = fetch(secretary);
            QVERIFY(list.wellFormed);
            QVERIFY(list.rows.size() >= 9);
            // 0 stands for a row without a usable id, so every seeded row must be above it.
            for (const Json &row : list.rows)
                QVERIFY(queueRowId(row) > 0);
            QCOMPARE(jsonText(lastRequest(), "path"),
                     secretary ? u"/api/v1/secretary/queue/today"_s : u"/api/v1/doctor/queue/today"_s);
        }
    }

    // A list counts only when it stands under "data" in an object. That is why the bare array is
    // here too, although it is valid JSON holding a proper row.
    void bodiesThatAreNoListGiveAnEmptyList_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::newRow("HTML") << 200 << QByteArray("<html><body>Login to Wi-Fi</body></html>")
                              << u"text/html"_s;
        QTest::newRow("null") << 200 << QByteArray("null") << u"application/json"_s;
        QTest::newRow("text") << 200 << QByteArray("\"ok\"") << u"application/json"_s;
        QTest::newRow("plain text") << 200 << QByteArray("ok") << u"text/plain"_s;
        QTest::newRow("bare array") << 200 << QByteArray(R"([{"id":1}])") << u"application/json"_s;
        QTest::newRow("data null") << 200 << QByteArray(R"({"success":true,"data":null})")
                                   << u"application/json"_s;
        QTest::newRow("data object") << 200 << QByteArray(R"({"success":true,"data":{"id":1}})")
                                     << u"application/json"_s;
        QTest::newRow("no data") << 200 << QByteArray(R"({"success":true})") << u"application/json"_s;
    }
    void bodiesThatAreNoListGiveAnEmptyList() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        // Armed for two requests, one for fetch() and one for getTodayQueue below; with one, the
        // second call would get the seeded list.
        m_server.failNextRaw(u"doctor/queue/today"_s, 2, status, body, contentType, u"GET"_s);
        const QueueFetch list = fetch();
        QVERIFY(list.rows.empty());
        QVERIFY(!list.wellFormed);
        // The plain call returns rows without the wellFormed flag, so its caller cannot tell a
        // broken body from an empty day.
        auto plain = test::await(m_repo->getTodayQueue(false));
        QVERIFY(plain.ok());
        QVERIFY(plain.value->empty());
    }

    void rowsOfAnyShapeComeBackInServerOrder() {
        const QByteArray body =
            R"({"success":true,"data":[7,"x",null,{"id":"abc"},{"id":"17.0","status":"called"},)"
            R"({"queue_number":3,"status":"waiting"},{"id":5,"patient":{"name":"سعاد"},"extra":[1]}]})";
        m_server.failNextRaw(u"doctor/queue/today"_s, 1, 200, body, u"application/json"_s, u"GET"_s);
        const QueueFetch list = fetch();
        QVERIFY(list.wellFormed);
        QCOMPARE(list.rows.size(), size_t(7));
        QVERIFY((list.rows[0]) == (Json(7)));
        // "abc" is no number, so the id is 0.
        QCOMPARE(queueRowId(list.rows[3]), 0);
        // An id that arrives as the text "17.0" is read as 17.
        QCOMPARE(queueRowId(list.rows[4]), 17);
        QCOMPARE(queueRowId(list.rows[5]), 0);                  // no id: cannot be acted on
        QCOMPARE(queueRowNumberText(list.rows[4]), u"—"_s);     // no number
        QCOMPARE(queueRowPatientName(list.rows[5]), u"مريض"_s); // no patient
        QVERIFY((list.rows[6]["extra"]) == (Json::array({1}))); // unknown keys survive
        const auto counts = queueCounts(list.rows);
        // The total takes in every entry, even the number, the text and the null.
        QCOMPARE(counts.value(u"total"_s), 7);
        // The called row and the waiting row both count as waiting: 1 + 1 = 2. The rows without a
        // status add nothing.
        QCOMPARE(counts.value(u"waiting"_s), 2);
    }

    void serverFailuresReachTheCaller_data() {
        QTest::addColumn<int>("status");
        for (int s : {401, 404, 422, 500, 503})
            QTest::newRow(qPrintable(QString::number(s))) << s;
    }
    // The status code must survive up to the caller, since the page above decides by it whether a
    // saved copy may be shown.
    void serverFailuresReachTheCaller() {
        QFETCH(int, status);
        m_server.failNext(u"doctor/queue/today"_s, 1, status, Json{{"success", false}, {"message", "لا"}},
                          u"GET"_s);
        auto out = test::await(m_repo->getTodayQueue(false));
        const auto failure = test::errorAs<ServerCallFailure>(out.error);
        QVERIFY(failure);
        QCOMPARE(failure->statusCode(), std::optional<int>(status));
    }

    void refusedConnectionReachesTheCaller() {
        test::PatientsEnv refused; // nobody listens
        QueueRepository repo(*refused.api);
        auto out = test::await(repo.getTodayQueue(false));
        const auto failure = test::errorAs<ServerCallFailure>(out.error);
        QVERIFY(failure);
        // No answer came, so there is no status code. This is what sets a lost connection apart
        // from a server's refusal.
        QCOMPARE(failure->statusCode(), std::nullopt);
    }

    // The action column is 0 for call, 1 for start of exam and 2 for done, as the choice in the
    // test below reads it.
    void statusChangesPutToTheRolesPath_data() {
        QTest::addColumn<bool>("secretary");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("doctor call") << false << 0 << u"/call"_s;
        QTest::newRow("secretary call") << true << 0 << u"/call"_s;
        QTest::newRow("doctor start") << false << 1 << u"/start-exam"_s;
        QTest::newRow("secretary done") << true << 2 << u"/done"_s;
    }
    void statusChangesPutToTheRolesPath() {
        QFETCH(bool, secretary);
        QFETCH(int, action);
        QFETCH(QString, suffix);
        // The token has to belong to the role whose path is used.
        signIn(secretary);
        std::int64_t waiting = 0;
        for (const Json &row : fetch(secretary).rows)
            if (queueRowStatus(row) == QueueStatus::waiting)
                waiting = queueRowId(row);
        // The loop keeps the last waiting row; 0 would mean that the list had none to act on.
        QVERIFY(waiting > 0);
        m_server.clearLog();
        const IdempotencyKey key = IdempotencyKey::create();
        // The conditional builds just the chosen task, so a single PUT is sent and lastRequest()
        // below is that one.
        QCoro::Task<void> task = action == 0   ? m_repo->callPatient(waiting, secretary, key)
                                 : action == 1 ? m_repo->startExam(waiting, secretary, key)
                                               : m_repo->markDone(waiting, secretary, key);
        QVERIFY(!test::awaitVoid(std::move(task)));
        const Json sent = lastRequest();
        QCOMPARE(jsonText(sent, "method"), u"PUT"_s);
        // For the doctor's call on row 12 this gives /api/v1/doctor/queue/12/call.
        QCOMPARE(jsonText(sent, "path"), u"/api/v1/"_s + (secretary ? u"secretary"_s : u"doctor"_s) +
                                             u"/queue/"_s + QString::number(waiting) + suffix);
        // The caller's key must arrive unchanged; one made afresh on the way would defeat its
        // purpose of marking repeats of the same action.
        QCOMPARE(jsonText(sent, "idempotency_key"), key.text());
        QCOMPARE(QueueRepository::_callPath(12, true), u"secretary/queue/12/call"_s);
        QCOMPARE(QueueRepository::_callPath(12, false), u"doctor/queue/12/call"_s);
    }

    void refusedStatusChangeReachesTheCaller() {
        // No seeded row has this id, so the simulator answers 404. The key is left out here, which
        // the repository allows.
        const std::exception_ptr error = test::awaitVoid(m_repo->callPatient(999999, false));
        const auto failure = test::errorAs<ServerCallFailure>(error);
        QVERIFY(failure);
        QCOMPARE(failure->statusCode(), std::optional<int>(404));
    }

    void controllerLoadsAndCounts() {
        QueueController controller(*m_repo);
        // The controller starts in the loading state and fetches by itself: no event is added
        // before the wait below.
        QCOMPARE(controller.state(), QueueState(QueueLoading{}));
        QVERIFY(test::waitUntil([&] { return !std::holds_alternative<QueueLoading>(controller.state()); }));
        // Points into the controller's current state, so it is used only before the next event
        // replaces that state.
        const auto *loaded = std::get_if<QueueLoaded>(&controller.state());
        QVERIFY(loaded);
        QCOMPARE(loaded->counts, queueCounts(loaded->rows));
        QCOMPARE(loaded->counts.value(u"total"_s), int(loaded->rows.size()));
        // Called patients count as waiting here, hence 3 + 1 = 4.
        QVERIFY(loaded->counts.value(u"waiting"_s) >= 4); // seeded: three waiting, one called

        m_server.failNext(u"doctor/queue/today"_s, 1, 503, Json{{"message", "down"}}, u"GET"_s);
        // Made after the first load has ended, so it counts the changes of the second one alone.
        QSignalSpy states(&controller, &QueueController::stateChanged);
        controller.add(LoadTodayQueue{});
        QVERIFY(test::waitUntil([&] { return std::holds_alternative<QueueError>(controller.state()); }));
        // The state carries a fixed text; the server's own message, "down", is not passed on.
        QCOMPARE(controller.state(), QueueState(QueueError{u"تعذر تحميل بيانات الطابور"_s}));
        QCOMPARE(states.size(), 2); // loading, then the error; no previous rows kept
    }
};

// The controller is a plain QObject without widgets, so a core application with its event loop is
// enough.
QTEST_GUILESS_MAIN(TstQueueRepository)
#include "tst_queue_repository.moc"
