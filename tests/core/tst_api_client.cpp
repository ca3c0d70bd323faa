// ApiClient against the clinic server simulator over loopback.
#include "core/network/api_client.h"
#include "core/network/server_error_messages.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"
#include "support/devserver_fixture.h"
#include "support/test_helpers.h"

#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A loopback listener whose accept queue is full and never drained: new connection attempts get no
// handshake, which is what a server that cannot be reached in time looks like.
struct SaturatedListener {
    // Owned descriptors: the destructor closes this one and the fillers, so the object must not be
    // copied.
    int listener = -1;
    std::vector<int> fillers;
    quint16 port = 0;

    // Binds to port 0 so the system picks a free port, reads that port back, then aims several
    // connects at a backlog of 0. Nothing calls accept, so what fills the queue stays in it for
    // the life of the object.
    SaturatedListener() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // INADDR_LOOPBACK is in host byte order, hence htonl. sin_port stays 0 from the braces
        // above, which is how bind is asked for any free port.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listener, 0);
        // getsockname overwrites addr with the bound address. Both the port field and the filler
        // connects below depend on the real port it puts there.
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because a blocking connect would stall the constructor itself once the
            // queue is full.
            int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            fillers.push_back(s);
        }
        // The connects return before their handshakes are done; the wait lets the kernel fill the
        // queue before a test uses the port.
        QTest::qWait(100);
    }
    // The object has to outlive the request under test: with the listener closed, the port would
    // refuse connections instead of leaving them waiting.
    ~SaturatedListener() {
        for (int s : fillers)
            ::close(s);
        ::close(listener);
    }
};

// Lets the system choose a free port and closes the listener again, so a connect to that port is
// refused at once. Nothing reserves the port afterwards, so callers build their base URL from it
// right away.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// All tests share one server simulator, which init resets, while each test builds its own storage
// and client. Most tests plant a fault or a token, make a call, then check the decoded outcome,
// the stored token or the request log the simulator kept.
class TstApiClient : public QObject {
    Q_OBJECT

    test::DevServer dev;

    // Runs the task to its end and hands back the failure by value, so tests can check it
    // directly. A success or another error type stops the whole run through qFatal; QVERIFY does
    // not fit here, as it leaves with a bare return and this function has a result.
    ServerCallFailure expectFailure(QCoro::Task<ApiResponse> task) {
        auto out = test::await(std::move(task));
        auto failure = test::errorAs<ServerCallFailure>(out.error);
        if (!failure)
            qFatal("expected a ServerCallFailure");
        return *failure;
    }

  private slots:
    // Qt Test calls init and cleanup around each test function, and around each row of a
    // data-driven one.
    void init() { dev.reset(); }
    // Runs even when a failed check made the test return early, so a hanging server does not carry
    // over into the next test.
    void cleanup() { dev.setHang(false); }

    // The storage is fresh and holds no token. The 401 shows that the request reached the server,
    // and the log entry shows that the header was left out rather than sent empty.
    void noTokenMeansNoAuthorizationHeader() {
        test::TempStorage t;
        ApiClient api(*t.storage, dev.apiBase());
        auto f = expectFailure(api.get(u"auth/me"_s));
        QCOMPARE(f.statusCode().value_or(0), 401);
        const Json log = dev.log();
        // back() needs at least one entry, so an empty log is ruled out first.
        QVERIFY(!log.empty());
        QCOMPARE(log.back()["path"].get<std::string>(), std::string("/api/v1/auth/me"));
        QCOMPARE(log.back()["authorization_present"].get<bool>(), false);
    }

    // Uses a real login token, so the 200 and the role in the body show that the server accepted
    // the header, not merely that one was present.
    void tokenIsSentAsBearer() {
        test::TempStorage t;
        const QString token = dev.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                             QString::fromLatin1(test::DevServer::doctorPassword));
        // awaitVoid gives back the error, if there is one, so the negation reads as "saved without
        // an error".
        QVERIFY(!test::awaitVoid(t.storage->saveToken(token)));
        ApiClient api(*t.storage, dev.apiBase());
        auto out = test::await(api.get(u"auth/me"_s));
        QVERIFY(out.ok());
        QCOMPARE(out.value->statusCode, 200);
        QCOMPARE(jsonAt(jsonAt(out.value->body, "data"), "role").get<std::string>(), std::string("doctor"));
        QCOMPARE(dev.log().back()["authorization_present"].get<bool>(), true);
    }

    // A 401 has two effects: the stored token goes, and the caller still gets the failure. Compare
    // otherStatusesKeepTheToken, where a 500 leaves the token alone.
    void unauthorizedClearsTheTokenAndStillFails() {
        test::TempStorage t;
        QVERIFY(!test::awaitVoid(t.storage->saveToken(u"not-a-valid-token"_s)));
        ApiClient api(*t.storage, dev.apiBase());
        auto f = expectFailure(api.get(u"doctor/queue/today"_s));
        QCOMPARE(f.kind(), FailureKind::badResponse);
        QCOMPARE(f.statusCode().value_or(0), 401);
        // Two layers: value is the result of reading the storage, and the optional inside it is
        // the token. The read has to succeed and find nothing.
        QVERIFY(!test::await(t.storage->getToken()).value->has_value());
        // The next request goes out without the header.
        expectFailure(api.get(u"auth/me"_s));
        QCOMPARE(dev.log().back()["authorization_present"].get<bool>(), false);
    }

    // The token "kept" is not a real one, which does not matter: the planted 500 answers in place
    // of the normal check that would have given 401.
    void otherStatusesKeepTheToken() {
        test::TempStorage t;
        QVERIFY(!test::awaitVoid(t.storage->saveToken(u"kept"_s)));
        ApiClient api(*t.storage, dev.apiBase());
        dev.failNext(u"/api/v1/auth/me"_s, 1, 500, Json{{"success", false}});
        auto f = expectFailure(api.get(u"auth/me"_s));
        QCOMPARE(f.statusCode().value_or(0), 500);
        QCOMPARE(test::await(t.storage->getToken()).value->value_or(QString()), u"kept"_s);
    }

    // Nothing listens on the port, so the failure carries no response. That absence, the
    // connectionError kind and the offline text shown to the user have to agree.
    void refusedConnectionIsAnOfflineConnectionError() {
        test::TempStorage t;
        ApiClient api(*t.storage, u"http://127.0.0.1:%1/api/v1/"_s.arg(closedPort()));
        auto f = expectFailure(api.get(u"auth/me"_s));
        QCOMPARE(f.kind(), FailureKind::connectionError);
        QVERIFY(!f.response());
        QVERIFY(isOfflineLike(f));
        QCOMPARE(serverErrorUserMessage(f), u"لا يوجد اتصال بالخادم أو تعذر الوصول إليه (إنترنت / DNS)."_s);
    }

    // setTimeouts takes the connect limit first and the receive limit second. The first half gets
    // no handshake within 400 ms; the second connects at once but waits for an answer that comes
    // too late. Both count as offline, yet their kinds differ.
    void connectAndReceiveTimeoutsAreToldApart() {
        test::TempStorage t;
        {
            // Declared before the client, so it is destroyed after it and the queue stays full for
            // as long as the client exists.
            SaturatedListener saturated;
            ApiClient api(*t.storage, u"http://127.0.0.1:%1/api/v1/"_s.arg(saturated.port));
            api.setTimeouts(400ms, 400ms);
            auto f = expectFailure(api.get(u"auth/me"_s));
            QCOMPARE(f.kind(), FailureKind::connectionTimeout);
            QVERIFY(isOfflineLike(f));
        }
        ApiClient api(*t.storage, dev.apiBase());
        api.setTimeouts(2000ms, 300ms);
        // The answer is held for 1500 ms, well past the 300 ms receive limit but below the 2000 ms
        // connect limit, so only the receive limit can end the call.
        dev.setLatency(1500);
        auto f = expectFailure(api.get(u"auth/me"_s));
        QCOMPARE(f.kind(), FailureKind::receiveTimeout);
        QVERIFY(isOfflineLike(f));
        dev.setLatency(0);
    }

    // Here the server gives no answer at all instead of a late one, and the call is a POST. The
    // receive limit has to end it just the same; cleanup switches the hang off.
    void aServerThatStopsAnsweringTimesOut() {
        test::TempStorage t;
        ApiClient api(*t.storage, dev.apiBase());
        api.setTimeouts(2000ms, 300ms);
        dev.setHang(true);
        auto f = expectFailure(api.post(u"auth/login"_s, Json{{"phone", "x"}, {"password", "y"}}));
        QCOMPARE(f.kind(), FailureKind::receiveTimeout);
    }

    // A connection that was made and then closed without an answer gives the same kind as a
    // refused one, because in both cases there is no status to report.
    void droppedConnectionIsOffline() {
        test::TempStorage t;
        ApiClient api(*t.storage, dev.apiBase());
        // Qt re-sends once on a connection closed before any answer byte; drop every attempt.
        dev.dropNext(u"/api/v1/auth/login"_s, 5, false);
        auto f = expectFailure(api.post(u"auth/login"_s, Json{{"phone", "x"}, {"password", "y"}}));
        QCOMPARE(f.kind(), FailureKind::connectionError);
        QVERIFY(isOfflineLike(f));
    }

    // A body that is not JSON is kept as a JSON string instead of being lost. Since a status did
    // arrive, the failure is not offline-like, and the user text has to carry the 502 because the
    // page offers no message field.
    void htmlErrorPageIsABadResponseWithTextBody() {
        test::TempStorage t;
        ApiClient api(*t.storage, dev.apiBase());
        dev.failNextRaw(u"/api/v1/auth/login"_s, 1, 502, "<html><body>Bad gateway</body></html>",
                        u"text/html"_s);
        auto f = expectFailure(api.post(u"auth/login"_s, Json::object()));
        QCOMPARE(f.kind(), FailureKind::badResponse);
        QCOMPARE(f.statusCode().value_or(0), 502);
        QVERIFY(f.response()->body.is_string());
        QVERIFY(!isOfflineLike(f));
        const QString message = serverErrorUserMessage(f);
        QVERIFY(message.contains(u"502"_s));
    }

    // The client does not demand an object: plain text arrives as a JSON string, and a list under
    // "data" stays a list. Judging the shape is left to the caller.
    void successBodiesOfAnyShapeReachTheCaller() {
        test::TempStorage t;
        ApiClient api(*t.storage, dev.apiBase());
        dev.failNextRaw(u"/api/v1/auth/login"_s, 1, 200, "plain words", u"text/plain"_s);
        auto out = test::await(api.post(u"auth/login"_s, Json::object()));
        QVERIFY(out.ok());
        QVERIFY(out.value->body == Json("plain words"));

        dev.failNext(u"/api/v1/auth/login"_s, 1, 200, Json{{"success", true}, {"data", Json::array({1, 2})}});
        out = test::await(api.post(u"auth/login"_s, Json::object()));
        QVERIFY(out.ok());
        QVERIFY(out.value->body["data"].is_array());
    }

    // A write that wants only the outcome: a success comes back with its status and a null body, a
    // refusal is decoded as always (the sync worker reads its message).
    void outcomeOnlyWriteLeavesTheSuccessBodyUnread_data() {
        // 200 and 201 take the success branch of the test below, 422 and 500 the refusal branch.
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("201") << 201;
        QTest::newRow("422") << 422;
        QTest::newRow("500") << 500;
    }
    // Sends the same keyed PUT twice, first with outcomeOnly and then with the default, so the
    // missing body can only come from that argument.
    void outcomeOnlyWriteLeavesTheSuccessBodyUnread() {
        QFETCH(int, status);
        test::TempStorage t;
        ApiClient api(*t.storage, dev.apiBase());
        // One body for all rows, with "success" set to match the status: true for 200 and 201,
        // false for 422 and 500.
        const Json answer{{"success", status < 300}, {"message", "جواب الخادم"}};
        dev.failNext(u"/api/v1/doctor/queue/7/done"_s, 1, status, answer, u"PUT"_s);
        const IdempotencyKey key = IdempotencyKey::create();
        auto out = test::await(
            api.put(u"doctor/queue/7/done"_s, Json::object(), key, ApiClient::Answer::outcomeOnly));
        if (status < 300) {
            QVERIFY(out.ok());
            QCOMPARE(out.value->statusCode, status);
            QVERIFY(out.value->body.is_null());
        } else {
            const auto failure = test::errorAs<ServerCallFailure>(out.error);
            QVERIFY(failure && failure->response());
            QCOMPARE(failure->response()->statusCode, status);
            QVERIFY(failure->response()->body == answer);
        }
        // Holds on the refusal rows too: the key records that a request went out, not that it
        // succeeded.
        QVERIFY(key.wasSent());
        // The same call wanting the body gets it.
        dev.failNext(u"/api/v1/doctor/queue/7/done"_s, 1, 200, answer, u"PUT"_s);
        // On the 422 and 500 rows the body still says success false, now under status 200. The
        // call is ok all the same, so the client goes by the status and not by that field.
        out = test::await(api.put(u"doctor/queue/7/done"_s, Json::object(), key));
        QVERIFY(out.ok());
        QVERIFY(out.value->body == answer);
    }

    // An answer nested 100,000 levels deep used to overflow the stack once the decoded body was copied
    // or printed; now it is never built and stays text, so every reader takes its invalid-answer road.
    void anAnswerNestedTooDeepStaysText_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("success") << 200;
        QTest::newRow("server error") << 500;
    }
    // Goes through a repository instead of calling the client directly, to show what a real reader
    // makes of a body that stayed text.
    void anAnswerNestedTooDeepStaysText() {
        QFETCH(int, status);
        test::TempStorage t;
        ApiClient api(*t.storage, dev.apiBase());
        // Balanced and valid JSON of 800,000 + 1 + 100,000 = 900,001 bytes, so the depth alone is
        // the reason it is not decoded.
        const QByteArray deep =
            QByteArray("{\"data\":").repeated(100000) + "1" + QByteArray("}").repeated(100000);
        dev.failNextRaw(u"/api/v1/doctor/patients"_s, 1, status, deep, u"application/json"_s);
        DoctorPatientsRepository repository(api);
        const auto out = test::await(repository.listPatients());
        // With status 200 the client reports no failure; it is the repository that finds text
        // where it wants an object and raises its own AppException.
        if (status == 200) {
            const auto refused = test::errorAs<AppException>(out.error);
            QVERIFY(refused);
            QCOMPARE(refused->message(), u"استجابة غير صالحة من الخادم"_s);
            return;
        }
        // With status 500 the client's failure passes through the repository unchanged. The text
        // body yields no server message, yet the user must still be shown something.
        const auto failure = test::errorAs<ServerCallFailure>(out.error);
        QVERIFY(failure);
        QVERIFY(failure->response()->body.is_string());
        QVERIFY(!serverBodyMessage(failure->response()->body));
        QVERIFY(!serverErrorUserMessage(*failure).isEmpty());
    }

    // Asks for 10 * 1024 * 1024 = 10,485,760 bytes. is_object tells a decoded body from one left
    // as text, which is what an answer nested too deep becomes.
    void aTenMegabyteBodyIsDecoded() {
        test::TempStorage t;
        ApiClient api(*t.storage, dev.apiBase());
        dev.bigNext(u"/api/v1/auth/login"_s, 10 * 1024 * 1024);
        auto out = test::await(api.post(u"auth/login"_s, Json::object()));
        QVERIFY(out.ok());
        QVERIFY(out.value->body.is_object());
    }

    void requestsCarryJsonHeadersQueryAndBody() {
        test::TempStorage t;
        const QString token = dev.loginToken(QString::fromLatin1(test::DevServer::secretaryPhone),
                                             QString::fromLatin1(test::DevServer::secretaryPassword));
        QVERIFY(!test::awaitVoid(t.storage->saveToken(token)));
        ApiClient api(*t.storage, dev.apiBase());
        // The second value mixes Arabic, a blank and an ampersand. Sent raw, the ampersand would
        // end q and start another parameter.
        auto out = test::await(
            api.get(u"secretary/patients"_s, {{u"scope"_s, u"archive"_s}, {u"q"_s, u"علي & 07"_s}}));
        QVERIFY(out.ok());
        const Json last = dev.log().back();
        QCOMPARE(last["path"].get<std::string>(), std::string("/api/v1/secretary/patients"));
        const QString query = QString::fromStdString(last["query"].get<std::string>());
        QVERIFY2(query.contains(u"scope=archive"_s), qPrintable(query));
        QVERIFY2(query.contains(u"%26"_s), qPrintable(query)); // & inside a value stays a value

        // This overload takes plain headers instead of an IdempotencyKey. The log shows that the
        // header arrives as given and that the Arabic name survives the trip as UTF-8.
        auto put = test::await(api.put(
            u"auth/profile"_s, Json{{"name", "زينب حسن"}, {"phone", "07700000002"}, {"email", nullptr}},
            {{"Idempotency-Key", "k-1"}}));
        QVERIFY(put.ok());
        const Json logged = dev.log().back();
        QCOMPARE(logged["idempotency_key"].get<std::string>(), std::string("k-1"));
        QCOMPARE(logged["body"]["name"].get<std::string>(), std::string("زينب حسن"));
    }

    // One key per action: every attempt carries it, the key learns whether a request went out, and a
    // lost answer is answered again from the server's memory instead of applied twice.
    void keyedWriteGoesOnceAndNotesWhetherItWentOut_data() {
        // wentOut is what the key must report afterwards; requestsSeen is how many requests the
        // server logged, Qt's own re-send included.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("wentOut");
        QTest::addColumn<int>("requestsSeen");
        QTest::newRow("answered") << u"none"_s << true << true << 1;
        QTest::newRow("answer lost once: Qt's resend gets the first answer")
            << u"drop1"_s << true << true << 2;
        // The request and Qt's one re-send both reach the server, so the call fails although the
        // write was applied. This is why wentOut is true while succeeds is false.
        QTest::newRow("every answer lost") << u"dropAll"_s << false << true << 2;
        // Without a connection nothing leaves the client, so the key stays unsent and the server
        // sees neither a request nor a patient.
        QTest::newRow("connection refused") << u"refused"_s << false << false << 0;
    }
    void keyedWriteGoesOnceAndNotesWhetherItWentOut() {
        QFETCH(QString, fault);
        QFETCH(bool, succeeds);
        QFETCH(bool, wentOut);
        QFETCH(int, requestsSeen);
        test::TempStorage t;
        const QString token = dev.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                             QString::fromLatin1(test::DevServer::doctorPassword));
        QVERIFY(!test::awaitVoid(t.storage->saveToken(token)));
        // Starts the log afresh after the login, so its size below counts the writes alone.
        dev.clearLog();
        ApiClient api(*t.storage, fault == u"refused"_s ? u"http://127.0.0.1:%1/api/v1/"_s.arg(closedPort())
                                                        : dev.apiBase());
        // With afterApply true the server stores the patient first and then drops the answer.
        // Without the shared key, the re-send would store the patient again.
        if (fault == u"drop1"_s)
            dev.dropNext(u"doctor/patients"_s, 1, /*afterApply=*/true, u"POST"_s);
        else if (fault == u"dropAll"_s)
            dev.dropNext(u"doctor/patients"_s, -1, /*afterApply=*/true, u"POST"_s);

        const IdempotencyKey key = IdempotencyKey::create();
        QVERIFY(!key.wasSent());
        auto out = test::await(
            api.post(u"doctor/patients"_s, Json{{"name", "مفتاح واحد"}, {"phone", "07708887766"}}, key));
        QCOMPARE(out.ok(), succeeds);
        QCOMPARE(key.wasSent(), wentOut);
        if (!succeeds) {
            const auto failure = test::errorAs<ServerCallFailure>(out.error);
            QVERIFY(failure && isConnectionFailure(*failure));
        }
        // Faults are lifted before the log and the state are read, as the drops planted with -1
        // are not limited to a number of requests.
        dev.clearFaults();

        const Json log = dev.log();
        QCOMPARE(int(log.size()), requestsSeen);
        // Both requests of a re-sent write must carry the same key. On the refused row the log is
        // empty and the loop checks nothing.
        for (const Json &entry : log)
            QCOMPARE(QString::fromStdString(entry["idempotency_key"].get<std::string>()), key.text());
        int patients = 0;
        const Json state = dev.state();
        for (const Json &p : state["patients"])
            patients += p["phone"] == "07708887766" ? 1 : 0;
        // The phone number marks the patient of this test. Two logged requests still leave one
        // patient, even when the caller got no answer to either of them.
        QCOMPARE(patients, fault == u"refused"_s ? 0 : 1);
    }

    // Only a server's answer says something about the request; no answer is a connection failure.
    void connectionFailureMeansNoAnswer_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("connectionFailure");
        QTest::newRow("refused") << u"refused"_s << true;
        QTest::newRow("dropped") << u"drop"_s << true;
        QTest::newRow("reset") << u"reset"_s << true;
        QTest::newRow("silent until the receive limit") << u"hang"_s << true;
        QTest::newRow("500") << u"500"_s << false;
        QTest::newRow("429") << u"429"_s << false;
        QTest::newRow("422") << u"422"_s << false;
    }
    void connectionFailureMeansNoAnswer() {
        QFETCH(QString, fault);
        QFETCH(bool, connectionFailure);
        test::TempStorage t;
        ApiClient api(*t.storage, fault == u"refused"_s ? u"http://127.0.0.1:%1/api/v1/"_s.arg(closedPort())
                                                        : dev.apiBase());
        // The short receive limit serves the "hang" row, which ends after about 300 ms; the other
        // rows fail or are answered sooner.
        api.setTimeouts(2000ms, 300ms);
        // The remaining fault names are status codes: "429" becomes 429 through toInt. A new row
        // needs one of the words handled here or a number, because other text would turn into
        // status 0.
        if (fault == u"drop"_s || fault == u"reset"_s)
            dev.dropNext(u"auth/login"_s, -1, false, {}, fault == u"reset"_s ? u"reset"_s : u"close"_s);
        else if (fault == u"hang"_s)
            dev.setHang(true);
        else if (fault != u"refused"_s)
            dev.failNext(u"auth/login"_s, 1, fault.toInt(), Json{{"message", "x"}});
        auto f = expectFailure(api.post(u"auth/login"_s, Json{{"phone", "x"}, {"password", "y"}}));
        QCOMPARE(isConnectionFailure(f), connectionFailure);
        dev.clearFaults();
    }
};

// Supplies a main with a QCoreApplication, whose event loop the network calls need, but no
// display. The .moc include has to follow the class, since moc output for a Q_OBJECT class in a
// .cpp file needs its full definition.
QTEST_GUILESS_MAIN(TstApiClient)
#include "tst_api_client.moc"
