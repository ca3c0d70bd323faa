// Notifications against the simulator: the user's list through the state holder (unread count, read
// marks, ignored mark failures, the fixed load failure), and the doctor's sender routes: recipients
// and templates, refusals that send nothing, sent counts that grow, and one send per key.
#include <QFloat16> // complete before QCOMPARE weighs its qfloat16 overloads against JSON values

#include "admin_test_env.h"
#include "features/doctor_desktop/repository/desktop_doctor_notifications_actions.h"
#include "features/notifications/notification_controller.h"
#include "features/notifications/notification_repository.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Members are built in the order written, and the repository, controller and sender are given the
// client that env owns. env therefore has to stay first; it is then also destroyed last.
struct Run {
    test::AdminEnv env;
    NotificationRepository repository{*env.api};
    NotificationController controller{repository};
    DesktopDoctorNotificationsActions sender{*env.api};
    QList<NotificationState> states;

    Run() {
        // Connected in the constructor, so the first state of the first event is recorded too. The
        // lambda holds this, so a Run has to stay where it was built.
        QObject::connect(&controller, &NotificationController::stateChanged,
                         [this](const NotificationState &s) { states << s; });
    }

    // Sends an event and expects exactly count new states. It first waits for at least that many,
    // then lets the event loop run 30 ms more so that a surplus state would break the final
    // comparison. A failed check here leaves only this helper; the calling test goes on but is
    // marked as failed.
    void dispatch(const NotificationEvent &event, int count) {
        const qsizetype before = states.size();
        controller.add(event);
        QVERIFY(test::waitUntil([&] { return states.size() >= before + count; }, 15000));
        QTest::qWait(30);
        QCOMPARE(states.size(), before + count);
    }
    // Gives null when nothing was published or the last state is of another kind. The pointer
    // leads into the states list, so fetch it again after each dispatch instead of keeping it.
    const NotificationsLoaded *loaded() const {
        return states.isEmpty() ? nullptr : std::get_if<NotificationsLoaded>(&states.last());
    }
    // Asks the server directly with the signed-in token, past the repository and the controller,
    // so the count does not rest on the code under test. Any status but 200 gives -1, which no
    // expected count equals.
    int unreadOnServer() {
        const auto [status, body] = env.server.request("GET", u"/api/v1/notifications/unread-count"_s, {},
                                                       env.registry->token().value_or(QString()).toUtf8());
        return status == 200 ? int(_jsonInt(jsonAt(jsonAt(*parseJson(body), "data"), "count"))) : -1;
    }
    // The doctor's sends as the simulator recorded them.
    Json sent() { return jsonAt(jsonAt(env.server.state(), "notifications"), "sent"); }
    // A send through the client with a given key: the status and the answer's message.
    std::pair<int, QString> post(const Json &body, const QString &key = {}) {
        // This goes straight to the client instead of through the sender, because the tests need
        // the status and the message of a refusal as well as success or failure.
        const std::optional<Json> payload = body;
        // An empty key means a fresh one per call. Passing the same text twice makes two requests
        // with one key, which is how a repeated press is imitated.
        const IdempotencyKey idempotencyKey =
            key.isEmpty() ? IdempotencyKey::create() : IdempotencyKey::fromText(key);
        auto done = test::await(env.api->post(u"doctor/notifications/send"_s, payload, idempotencyKey));
        if (done.ok())
            return {done.value->statusCode, jsonText(done.value->body, "message")};
        // A refused request arrives as an error that still carries the server's answer. Status 0
        // stands for a failure without any answer or of another kind, so it cannot be mistaken for
        // an HTTP status.
        const std::optional<ServerCallFailure> failure = test::errorAs<ServerCallFailure>(done.error);
        if (!failure || !failure->response())
            return {0, QString()};
        return {failure->response()->statusCode, jsonText(failure->response()->body, "message")};
    }
};

} // namespace

class TestNotificationsE2e : public QObject {
    Q_OBJECT
  private slots:
    void loadCountsTheUnread() {
        Run run;
        // Two states are expected: loading, then the loaded list.
        run.dispatch(LoadNotifications{}, 2);
        QVERIFY(std::holds_alternative<NotificationLoading>(run.states.first()));
        const NotificationsLoaded *loaded = run.loaded();
        QVERIFY(loaded);
        QCOMPARE(loaded->notifications.size(), 4);
        // The holder's unread count and the server's own count must agree, so a fault in counting
        // on either side shows.
        QCOMPARE(loaded->unreadCount, 2);
        QCOMPARE(run.unreadOnServer(), 2);
        // Newest first, as the server lists them.
        QVERIFY(loaded->notifications.first().createdAt > loaded->notifications.last().createdAt);
    }

    // Each mark is followed by a reload, so each event publishes two states, loading and loaded.
    // The unread count goes from 2 to 1 to 0 on both sides.
    void marksReloadAndReachTheServer() {
        Run run;
        run.dispatch(LoadNotifications{}, 2);
        // Ends up as the id of the last unread entry in the list; 0 means none was found and stops
        // the test before a mark is sent.
        std::int64_t unread = 0;
        for (const NotificationModel &n : run.loaded()->notifications)
            if (!n.isRead)
                unread = n.id;
        QVERIFY(unread > 0);
        // Drops the first load from the log, so the comparison of calls below starts with the mark
        // itself.
        run.env.server.clearLog();
        run.dispatch(MarkOneRead{unread}, 2);
        QCOMPARE(run.loaded()->unreadCount, 1);
        QCOMPARE(run.unreadOnServer(), 1);
        run.dispatch(MarkAllRead{}, 2);
        QCOMPARE(run.loaded()->unreadCount, 0);
        QCOMPARE(run.unreadOnServer(), 0);
        // The unread counts read above are the test's own requests.
        QStringList calls = test::callLines(run.env.requests({}, u"/notifications"_s));
        calls.removeIf([](const QString &line) { return line.contains(u"unread-count"_s); });
        // The order matters: each GET comes after the mark before it, since a list fetched earlier
        // could still show the old read flags.
        QCOMPARE(
            calls,
            (QStringList{u"PUT /api/v1/notifications/"_s + QString::number(unread) + u"/read null"_s,
                         u"GET /api/v1/notifications null"_s, u"POST /api/v1/notifications/read-all null"_s,
                         u"GET /api/v1/notifications null"_s}));
    }

    // Someone else's or an unknown notification: the server refuses, the holder publishes nothing.
    void aFailedMarkIsIgnored() {
        Run run;
        // dispatch is of no use for an event that should publish nothing: a count of 0 is met at
        // once, perhaps before the request has gone out. The test waits for the PUT in the
        // server's log instead.
        run.controller.add(MarkOneRead{999999});
        QVERIFY(test::waitUntil([&] { return run.env.requests(u"PUT"_s, u"/read"_s).size() == 1; }, 15000));
        // Gives the refusal time to come back and a wrongly published state time to appear, since
        // nothing marks the end of an ignored failure.
        QTest::qWait(200);
        QVERIFY(run.states.isEmpty());
        QCOMPARE(jsonAt(run.env.requests(u"PUT"_s, u"/read"_s).first(), "status"), Json(404));
    }

    // Two rows carry status 200: a page that is not JSON and a JSON list where an object is
    // needed. A good status alone must not count as a loaded list.
    void loadFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::newRow("server error") << 500 << QByteArray(R"({"message":"x"})") << u"application/json"_s;
        QTest::newRow("HTML 502") << 502 << QByteArray("<html>bad gateway</html>") << u"text/html"_s;
        QTest::newRow("not JSON with 200") << 200 << QByteArray("<html>portal</html>") << u"text/html"_s;
        QTest::newRow("a list for a body") << 200 << QByteArray("[1,2]") << u"application/json"_s;
        QTest::newRow("signed out") << 401 << QByteArray(R"({"message":"Unauthenticated."})")
                                    << u"application/json"_s;
    }
    void loadFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        Run run;
        // Only the next GET on the route is replaced by the row's answer.
        run.env.server.failNextRaw(u"notifications"_s, 1, status, body, contentType, u"GET"_s);
        run.dispatch(LoadNotifications{}, 2);
        // The text is the same for each row; neither the status nor the server's own message, such
        // as the x in the first row, reaches the user.
        QCOMPARE(run.states.last(), NotificationState(NotificationError{u"تعذر تحميل الإشعارات"_s}));
    }

    void recipientsAndTemplates() {
        Run run;
        const std::optional<DoctorNotificationTargets> targets = QCoro::waitFor(run.sender.loadTargets());
        QVERIFY(targets);
        // Adds one for each entry that is an object, since a bool counts as 0 or 1. The expected
        // number of linked patients is thus taken from the simulator's data, not written here.
        int patients = 0;
        const Json state = run.env.server.state();
        for (const Json &p : jsonAt(state, "patients"))
            patients += p.is_object();
        QCOMPARE(targets->linkedPatients.size(), patients);
        QVERIFY(!targets->upcomingPatients.isEmpty());
        // Upcoming patients are some of the linked ones but not all, so a mix-up of the two lists
        // would show.
        QVERIFY(targets->upcomingPatients.size() < targets->linkedPatients.size());
        for (const DoctorPatientTarget &t : targets->upcomingPatients) {
            QVERIFY(!t.appointmentDate.isEmpty() && !t.appointmentTime.isEmpty());
            QVERIFY(t.secondaryLine().startsWith(u"الموعد: "_s));
        }
        int withName = 0;
        for (const QString &t : targets->templates)
            withName += t.contains(u"{name}"_s);
        // Both kinds of template have to be present, with and without the placeholder.
        QVERIFY(withName > 0 && withName < targets->templates.size());
        // New data starts with no sends, the base from which the counts in the send test grow.
        for (const DoctorPatientTarget &t : targets->linkedPatients)
            QCOMPARE(t.sentNotificationsCount, 0);
    }

    // The bodies are written by hand because the state holder's checks and trimming would stop or
    // alter several of them. They test the server's own rules: blank texts, no recipients in two
    // forms, ids it does not accept and an id of the wrong type.
    void refusedSendsDeliverNothing_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("blank title") << QByteArray(
            R"({"title":"  ","body":"b","send_to_all":true,"patient_ids":[]})");
        QTest::newRow("blank body") << QByteArray(
            R"({"title":"t","body":"","send_to_all":true,"patient_ids":[]})");
        QTest::newRow("no recipients")
            << QByteArray(R"({"title":"t","body":"b","send_to_all":false,"patient_ids":[]})");
        QTest::newRow("nothing said") << QByteArray(R"({"title":"t","body":"b"})");
        QTest::newRow("not a linked patient")
            << QByteArray(R"({"title":"t","body":"b","patient_ids":[4,1]})");
        QTest::newRow("unknown id") << QByteArray(R"({"title":"t","body":"b","patient_ids":[999999]})");
        QTest::newRow("id as text") << QByteArray(R"({"title":"t","body":"b","patient_ids":["4"]})");
    }
    void refusedSendsDeliverNothing() {
        QFETCH(QByteArray, body);
        Run run;
        const auto [status, message] = run.post(*parseJson(body));
        QCOMPARE(status, 422);
        QVERIFY(!message.isEmpty());
        // A refusal is complete: a list with an unacceptable id reaches nobody, not even the other
        // patients in it.
        QCOMPARE(run.sent(), Json::array());
    }

    // Sent counts grow per patient; a key seen before replays the answer without a second send.
    void sendsGrowTheCountsOncePerKey() {
        Run run;
        const DoctorNotificationTargets before = *QCoro::waitFor(run.sender.loadTargets());
        // The ids are put into the body as b, then a, against the list order, so the recorded
        // recipients show whether the given order is kept.
        const std::int64_t a = before.linkedPatients.at(0).id, b = before.linkedPatients.at(1).id;
        const Json body{
            {"title", "تذكير"}, {"body", "موعدك غداً"}, {"send_to_all", false}, {"patient_ids", {b, a}}};
        const QString key = u"press-1"_s;
        // Three requests are made but only two keys are used. The second one is answered 200 like
        // the first yet adds no send, so two sends are recorded and each chosen patient counts 2,
        // not 3.
        QCOMPARE(run.post(body, key).first, 200);
        QCOMPARE(run.post(body, key).first, 200);
        QVERIFY(QCoro::waitFor(run.sender.send(body, IdempotencyKey::create())));
        const Json sent = run.sent();
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(jsonAt(sent[0], "recipients"), (Json{b, a}));
        const DoctorNotificationTargets after = *QCoro::waitFor(run.sender.loadTargets());
        QCOMPARE(after.linkedPatients.at(0).sentNotificationsCount, 2);
        QCOMPARE(after.linkedPatients.at(1).sentNotificationsCount, 2);
        QCOMPARE(after.linkedPatients.at(2).sentNotificationsCount, 0);

        // To everyone: each linked patient once more.
        const Json all{{"title", "t"}, {"body", "b"}, {"send_to_all", true}, {"patient_ids", Json::array()}};
        QVERIFY(QCoro::waitFor(run.sender.send(all, IdempotencyKey::create())));
        const DoctorNotificationTargets last = *QCoro::waitFor(run.sender.loadTargets());
        // The third patient was in neither earlier send, so the count of 1 comes from the send to
        // everyone alone.
        QCOMPARE(last.linkedPatients.at(2).sentNotificationsCount, 1);
        // Index 2 is the third recorded send, after the two from above.
        QCOMPARE(jsonAt(run.sent()[2], "recipients").size(), size_t(last.linkedPatients.size()));
    }

    // Builds its own environment because the one in Run is made without a role argument. A refused
    // load gives an empty result and does not throw.
    void aSecretaryHasNoSender() {
        test::AdminEnv env(test::AdminEnv::secretary);
        DesktopDoctorNotificationsActions sender(*env.api);
        QVERIFY(!QCoro::waitFor(sender.loadTargets()));
        // Shows that the request did go out and was turned down by the server, and that the empty
        // result does not come from a check in the client.
        QCOMPARE(jsonAt(env.requests(u"GET"_s, u"notifications/targets"_s).first(), "status"), Json(403));
    }
};

QTEST_GUILESS_MAIN(TestNotificationsE2e)
#include "tst_notifications_e2e.moc"
