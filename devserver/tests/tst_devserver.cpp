// Drives the real velmora-devserver binary over loopback HTTP, the way the client and the test fixtures do.

#include <QEventLoop>
#include <QFloat16> // complete before QCOMPARE weighs its qfloat16 overloads against JSON values
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <optional>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

using Json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

// Makes Json usable inside QVariant, so whole request bodies can be columns of the data tables and
// come back through QFETCH.
Q_DECLARE_METATYPE(Json)

namespace nlohmann {
// Lets QCOMPARE print JSON values when they differ.
inline char *toString(const ordered_json &value) {
    return qstrdup(value.dump().c_str());
}
} // namespace nlohmann

namespace {

// Holds copies of what a test needs, so it stays valid after wait() has scheduled the
// QNetworkReply for deletion.
struct Reply {
    int status = 0; // 0: no HTTP answer at all
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray raw;
    QByteArray contentType;
    Json json;

    // Gives an empty string when the body is not an object or has no message, so HTML pages and
    // dropped connections can be checked too. A message that is present must be a string, since
    // value() throws on another type.
    std::string message() const {
        return json.is_object() ? json.value("message", std::string()) : std::string();
    }
};

// Describes a request before it is sent. An empty token or key leaves its header out. A missing
// body is not the same as an empty one: nullopt sends no bytes, while Json::object() sends {}.
struct Call {
    Call(QByteArray method, QString path, std::optional<Json> body = std::nullopt, QString token = {},
         QByteArray idempotencyKey = {})
        : method(std::move(method)), path(std::move(path)), body(std::move(body)), token(std::move(token)),
          idempotencyKey(std::move(idempotencyKey)) {}

    QByteArray method;
    QString path;
    std::optional<Json> body;
    QString token;
    QByteArray idempotencyKey;
};

// JSON values passed here convert implicitly to std::string, and that conversion throws if the
// value is not a string. A call such as text(user["role"]) therefore checks the type as well.
QString text(const std::string &utf8) {
    return QString::fromStdString(utf8);
}

} // namespace

// One server process serves the whole run, and init() resets it before each test, so no test may
// count on data left by another. A slot ending in _data fills the table for the slot named without
// that ending, which then runs once for each row. Several tests address the request log by index,
// so they also rely on the reset to empty it.
class TestDevServer : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void login_data();
    void login();
    void tokenIsCheckedOnEveryApiRequest_data();
    void tokenIsCheckedOnEveryApiRequest();
    void roleVariantsRefuseTheOtherRole_data();
    void roleVariantsRefuseTheOtherRole();
    void validationFailuresCarryFieldErrors_data();
    void validationFailuresCarryFieldErrors();
    void createPatientRegistersAndQueues();
    void prescriptionsNeedAKnownPatient_data();
    void prescriptionsNeedAKnownPatient();
    void idempotencyKeyReplaysTheFirstAnswer();
    void ignoreSwitchAppliesEveryRequestUnderItsPrefix();
    void failAnswersWithoutEffect_data();
    void failAnswersWithoutEffect();
    void dropClosesWithoutAnswer_data();
    void dropClosesWithoutAnswer();
    void hangHoldsApiRequestsButNotControl();
    void latencyDelaysOnlyMatchingPaths();
    void bigAnswersWithLargeValidJson_data();
    void bigAnswersWithLargeValidJson();
    void queueTransitions_data();
    void queueTransitions();
    void patientsListScopeAndSearch_data();
    void patientsListScopeAndSearch();
    void patientDetailHasEverySection();
    void stdoutLogNamesRequestsButNoSecrets();

  private:
    QNetworkReply *send(const Call &call);
    Reply wait(QNetworkReply *reply);
    Reply call(const Call &c) { return wait(send(c)); }
    Reply control(const QByteArray &method, const QString &action, const Json &body = Json::object());
    // Shares its name with the test slot above but is not a slot itself, so Qt Test does not run
    // it as a test.
    QString login(const QString &phone, const QString &password);
    QString doctorToken() { return login(u"07700000001"_s, u"doctor123"_s); }
    QString secretaryToken() { return login(u"07700000002"_s, u"secret123"_s); }
    Json state() { return control("GET", u"state"_s).json; }
    int patientCountWithPhone(const std::string &phone);
    Json newPatientBody(const std::string &name, const std::string &phone);

    QProcess m_server;
    // Collects output from the start of the server and is not cleared between tests, so a search
    // in it can also match lines from earlier ones.
    QByteArray m_serverOutput;
    QUrl m_base;
    QNetworkAccessManager m_network;
};

void TestDevServer::initTestCase() {
    // Reading whenever the event loop runs keeps the pipe drained, so the server does not stall on
    // a full one.
    connect(&m_server, &QProcess::readyReadStandardOutput, this,
            [this] { m_serverOutput += m_server.readAllStandardOutput(); });
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // A crashed test run must not leave the server behind holding the port and our stderr.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_server.start(QString::fromUtf8(VELMORA_DEVSERVER_BINARY), {u"--port"_s, u"0"_s});
    QVERIFY2(m_server.waitForStarted(), qPrintable(m_server.errorString()));
    // Output can arrive in pieces. Waiting for the line break ensures that the port number is
    // complete before it is read.
    QTRY_VERIFY_WITH_TIMEOUT(m_serverOutput.contains('\n'), 15000);
    const QByteArray first = m_serverOutput.left(m_serverOutput.indexOf('\n'));
    QVERIFY2(first.startsWith("LISTENING "), first.constData());
    // The prefix with its space is 10 characters long, so "LISTENING 40123" leaves "40123". Text
    // that is not a number gives 0 and is caught by the next check.
    const int port = first.mid(10).toInt();
    QVERIFY(port > 0);
    m_base = QUrl(u"http://127.0.0.1:%1"_s.arg(port));
}

// Also runs before each row of a data table. That is why queueTransitions() can register the same
// phone number in every one of its rows.
void TestDevServer::init() {
    QCOMPARE(control("POST", u"reset"_s).status, 200);
}

// terminate() sends SIGTERM on Unix, so this checks the shutdown path in main() too: the signal
// has to end the event loop with exit code 0, whereas a process killed by it would report a crash
// exit.
void TestDevServer::cleanupTestCase() {
    m_server.terminate();
    QVERIFY(m_server.waitForFinished(10000));
    QCOMPARE(m_server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_server.exitCode(), 0);
}

// Returns without waiting, which the hang and latency tests need. The caller must pass the reply
// to wait() or delete it. A path that starts with a slash is used as it is, and any other is put
// under /api/v1/.
QNetworkReply *TestDevServer::send(const Call &c) {
    QUrl url = m_base;
    const QString path = c.path.startsWith(u'/') ? c.path : u"/api/v1/"_s + c.path;
    // The query is split off because setPath() would encode the question mark as part of the path.
    // For doctor/patients?q=x the two parts are /api/v1/doctor/patients and q=x. Without a
    // question mark q is -1, and left(-1) returns the whole string.
    const qsizetype q = path.indexOf(u'?');
    url.setPath(path.left(q));
    if (q >= 0)
        url.setQuery(path.mid(q + 1));
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json"_ba);
    if (!c.token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + c.token.toUtf8());
    if (!c.idempotencyKey.isEmpty())
        request.setRawHeader("Idempotency-Key", c.idempotencyKey);
    // sendCustomRequest() takes the verb as text, so GET, POST, PUT and DELETE all go through this
    // one call.
    const QByteArray data = c.body ? QByteArray::fromStdString(c.body->dump()) : QByteArray();
    return m_network.sendCustomRequest(request, c.method, data);
}

// Blocks the test but not the event loop, so other replies, timers and the server's output are
// still handled while it waits.
Reply TestDevServer::wait(QNetworkReply *reply) {
    // finished() is not emitted again for a reply that is already done, so entering the loop then
    // would last until the 60-second guard.
    if (!reply->isFinished()) {
        // A guard against a stuck test run, not a time limit under test.
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Reply out;
    // Without an HTTP answer the attribute is an invalid QVariant, whose toInt() is 0. The drop
    // test recognises a cut connection by that value.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.error = reply->error();
    out.raw = reply->readAll();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // The last argument turns exceptions off. An empty or non-JSON body gives a discarded value,
    // which is neither null nor an object.
    out.json = Json::parse(out.raw.toStdString(), nullptr, false);
    reply->deleteLater();
    return out;
}

// Control paths start with a slash, so send() leaves them outside /api/v1/, and no token goes with
// them. GET and DELETE ignore the body argument; other methods send at least {}.
Reply TestDevServer::control(const QByteArray &method, const QString &action, const Json &body) {
    Call c(method, u"/__control/"_s + action);
    if (method != "GET" && method != "DELETE")
        c.body = body;
    return call(c);
}

// A refused sign-in gives an empty string and does not fail the test here. Requests made with that
// string carry no Authorization header. Each call also adds an entry to the request log, which
// tests that count entries must allow for.
QString TestDevServer::login(const QString &phone, const QString &password) {
    const Reply r = call({"POST", u"auth/login"_s,
                          Json{{"phone", phone.toStdString()}, {"password", password.toStdString()}}});
    if (r.status != 200)
        return {};
    return text(r.json["data"]["token"].get<std::string>());
}

// Counts in the server's full state and not in a patients list, so scope and queue status cannot
// hide a record. A result of 0 means a request had no effect, 1 that it was applied once, and 2
// that it was applied twice.
int TestDevServer::patientCountWithPhone(const std::string &phone) {
    int count = 0;
    // Needs a name of its own: operator[] returns a reference into the value, so looping directly
    // over state()["patients"] would leave that reference dangling once the temporary is
    // destroyed.
    const Json snapshot = state();
    for (const Json &p : snapshot["patients"])
        count += p["phone"] == phone ? 1 : 0;
    return count;
}

// Leaves the password out, so the server generates one and returns it as initial_password. A test
// that wants to choose the password adds the field itself.
Json TestDevServer::newPatientBody(const std::string &name, const std::string &phone) {
    return Json{{"name", name},
                {"phone", phone},
                {"date_of_birth", "1990-05-17"},
                {"gender", "female"},
                {"blood_type", "B+"},
                {"allergies", "البنسلين"},
                {"emergency_contact", "علي كاظم"},
                {"emergency_phone", "07801112233"}};
}

void TestDevServer::login_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("role");

    QTest::newRow("doctor") << u"07700000001"_s << u"doctor123"_s << 200 << u"doctor"_s;
    QTest::newRow("secretary") << u"07700000002"_s << u"secret123"_s << 200 << u"secretary"_s;
    QTest::newRow("patient account") << u"07700000003"_s << u"patient123"_s << 200 << u"patient"_s;
    // Differs from the right password only in its last digit. This row and the next expect the
    // same status and, in login(), the same text, so the answer does not tell whether the phone or
    // the password was wrong.
    QTest::newRow("wrong password") << u"07700000001"_s << u"doctor124"_s << 422 << QString();
    QTest::newRow("unknown phone") << u"07709999999"_s << u"doctor123"_s << 422 << QString();
}

void TestDevServer::login() {
    QFETCH(QString, phone);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, role);

    // Calls the endpoint directly because the login() helper returns only the token, while this
    // test needs the user block and the refusal.
    const Reply r = call({"POST", u"auth/login"_s,
                          Json{{"phone", phone.toStdString()}, {"password", password.toStdString()}}});
    QCOMPARE(r.status, status);
    if (status != 200) {
        QCOMPARE(r.json["success"], false);
        QCOMPARE(text(r.message()), u"رقم الهاتف أو كلمة المرور غير صحيحة"_s);
        return;
    }
    const Json &user = r.json["data"]["user"];
    QVERIFY(r.json["data"]["token"].get<std::string>().size() >= 32);
    QCOMPARE(text(user["role"]), role);
    QCOMPARE(text(user["phone"]), phone);
    if (role == u"patient"_s) {
        QVERIFY(user["patient"].is_object());
        QVERIFY(!user.contains("doctor"));
    } else {
        // The secretary's doctor block is her doctor's.
        QCOMPARE(user["doctor"]["id"], 1);
        QCOMPARE(text(user["doctor"]["clinic_name"]), u"عيادة الكعبي التخصصية"_s);
    }
    if (role == u"doctor"_s)
        QCOMPARE(text(user["name"]), u"د. أحمد الكعبي"_s);
}

void TestDevServer::tokenIsCheckedOnEveryApiRequest_data() {
    QTest::addColumn<QString>("token"); // "valid", "revoked", a literal token or empty
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");

    // Three paths with four token states each make twelve rows. "valid" and "revoked" are markers
    // that the test replaces by real tokens, since none has been issued when the table is built.
    for (const QString &path : {u"auth/me"_s, u"doctor/patients?scope=active"_s, u"doctor/queue/today"_s}) {
        QTest::addRow("no token %s", qPrintable(path)) << QString() << path << 401;
        QTest::addRow("unknown token %s", qPrintable(path)) << u"0123456789abcdef"_s << path << 401;
        QTest::addRow("after logout %s", qPrintable(path)) << u"revoked"_s << path << 401;
        QTest::addRow("valid %s", qPrintable(path)) << u"valid"_s << path << 200;
    }
}

void TestDevServer::tokenIsCheckedOnEveryApiRequest() {
    QFETCH(QString, token);
    QFETCH(QString, path);
    QFETCH(int, status);

    if (token == u"valid"_s) {
        token = doctorToken();
    } else if (token == u"revoked"_s) {
        // The token is a real one that worked for the logout itself, so the 401 that follows shows
        // that it was withdrawn and not merely unknown.
        token = doctorToken();
        QCOMPARE(call({"POST", u"auth/logout"_s, std::nullopt, token}).status, 200);
    }
    const Reply r = call({"GET", path, std::nullopt, token});
    QCOMPARE(r.status, status);
    QCOMPARE(r.json["success"], status == 200);
    if (status == 401)
        QCOMPARE(r.message(), "Unauthenticated.");

    // Control requests are expected to stay out of the log, so the last entry is the API request
    // just made. The unknown and revoked tokens still count as present; only the empty one does
    // not.
    const Json log = control("GET", u"log"_s).json;
    QCOMPARE(log.back()["authorization_present"], !token.isEmpty());
    QCOMPARE(log.back()["status"], status);
}

void TestDevServer::roleVariantsRefuseTheOtherRole_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");

    // The refusals run both ways: the doctor is kept off the secretary's queue as much as the
    // secretary is kept off the doctor's. The patient account can sign in but gets 403 for the
    // doctor's patient list.
    const QString doctor = u"07700000001"_s, secretary = u"07700000002"_s, patient = u"07700000003"_s;
    QTest::newRow("doctor on secretary queue")
        << doctor << u"doctor123"_s << "GET"_ba << u"secretary/queue/today"_s << 403;
    QTest::newRow("secretary on doctor queue")
        << secretary << u"secret123"_s << "GET"_ba << u"doctor/queue/today"_s << 403;
    QTest::newRow("secretary on own queue")
        << secretary << u"secret123"_s << "GET"_ba << u"secretary/queue/today"_s << 200;
    QTest::newRow("secretary on dashboard")
        << secretary << u"secret123"_s << "GET"_ba << u"doctor/dashboard"_s << 403;
    QTest::newRow("patient on doctor list")
        << patient << u"patient123"_s << "GET"_ba << u"doctor/patients"_s << 403;
    QTest::newRow("doctor dashboard") << doctor << u"doctor123"_s << "GET"_ba << u"doctor/dashboard"_s << 200;
    // The sync worker sends a secretary's prescriptions to the doctor path.
    QTest::newRow("secretary prescription")
        << secretary << u"secret123"_s << "POST"_ba << u"doctor/prescriptions"_s << 201;
}

void TestDevServer::roleVariantsRefuseTheOtherRole() {
    QFETCH(QString, phone);
    QFETCH(QString, password);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);

    const QString token = login(phone, password);
    // Stops here if the sign-in failed, so that a 401 for a missing token is not mistaken for a
    // wrong answer about roles.
    QVERIFY(!token.isEmpty());
    std::optional<Json> body;
    // The prescription row is the only POST. Its body names the patient without an id, and the
    // other rows go out without a body.
    if (method == "POST")
        body = Json{{"patient_name", "علي حسين جاسم"}, {"paper_size", "A5"}, {"diagnosis", "نزلة برد"}};
    const Reply r = call({method, path, body, token});
    QCOMPARE(r.status, status);
    // The flag in the body must agree with the status line: true for 200 and 201, false for 403.
    QCOMPARE(r.json["success"], status < 300);
    if (status == 403)
        QVERIFY(!r.message().empty());
}

void TestDevServer::validationFailuresCarryFieldErrors_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Json>("body");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("error"); // empty: any non-empty text

    // The name consists of two spaces, so a check for a non-empty string alone would let it
    // through.
    QTest::newRow("patient without name")
        << "POST"_ba << u"doctor/patients"_s << Json{{"name", "  "}, {"phone", "07719876543"}} << u"name"_s
        << QString();
    QTest::newRow("patient without phone")
        << "POST"_ba << u"doctor/patients"_s << Json{{"name", "سارة"}} << u"phone"_s << QString();
    // Sent to the secretary's path with the phone of the seeded patient account, so the uniqueness
    // rule is checked against an account that is not on the staff.
    QTest::newRow("patient with a taken phone")
        << "POST"_ba << u"secretary/patients"_s << Json{{"name", "سارة"}, {"phone", "07700000003"}}
        << u"phone"_s << u"رقم الهاتف مسجل مسبقاً"_s;
    QTest::newRow("patient with a bad blood type")
        << "POST"_ba << u"doctor/patients"_s
        << Json{{"name", "سارة"}, {"phone", "07719876543"}, {"blood_type", "C+"}} << u"blood_type"_s
        << QString();
    QTest::newRow("profile with another account's phone")
        << "PUT"_ba << u"auth/profile"_s
        << Json{{"name", "د. أحمد"}, {"phone", "07700000002"}, {"email", nullptr}} << u"phone"_s
        << u"رقم الهاتف مسجل مسبقاً"_s;
    // Sends the doctor's own phone, which must not count as taken, so the empty name is the only
    // bad value in the body.
    QTest::newRow("profile without name")
        << "PUT"_ba << u"auth/profile"_s << Json{{"name", ""}, {"phone", "07700000001"}, {"email", nullptr}}
        << u"name"_s << QString();
    QTest::newRow("wrong current password") << "POST"_ba << u"auth/change-password"_s
                                            << Json{{"current_password", "nope"},
                                                    {"new_password", "abcdef1"},
                                                    {"new_password_confirmation", "abcdef1"}}
                                            << u"current_password"_s << QString();
    QTest::newRow("short new password") << "POST"_ba << u"auth/change-password"_s
                                        << Json{{"current_password", "doctor123"},
                                                {"new_password", "abc"},
                                                {"new_password_confirmation", "abc"}}
                                        << u"new_password"_s << QString();
    // A confirmation that does not match is expected under new_password, not under
    // new_password_confirmation, so a client has to show it beside the first of the two fields.
    QTest::newRow("confirmation differs") << "POST"_ba << u"auth/change-password"_s
                                          << Json{{"current_password", "doctor123"},
                                                  {"new_password", "abcdef1"},
                                                  {"new_password_confirmation", "abcdef2"}}
                                          << u"new_password"_s << QString();
}

void TestDevServer::validationFailuresCarryFieldErrors() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(Json, body);
    QFETCH(QString, field);
    QFETCH(QString, error);

    // Rows under auth/ and doctor/ use the doctor's account. The change-password rows depend on
    // that, since their current password is his.
    const QString token = path.startsWith(u"secretary/"_s) ? secretaryToken() : doctorToken();
    // Taken after the sign-in, so that only the refused request lies between the two snapshots.
    const Json before = state();
    const Reply r = call({method, path, body, token});
    QCOMPARE(r.status, 422);
    QCOMPARE(r.json["success"], false);
    const Json &errors = r.json["errors"];
    QVERIFY(errors.is_object());
    QVERIFY(errors.contains(field.toStdString()));
    // Each field holds a list of texts and not a single string, and the list must not be empty.
    const Json &texts = errors[field.toStdString()];
    QVERIFY(texts.is_array() && !texts.empty());
    if (!error.isEmpty())
        QCOMPARE(text(texts[0]), error);
    // The message is the first error, so a client that shows only the message shows something useful.
    QCOMPARE(r.message(), errors.begin().value()[0].get<std::string>());
    // Comparing the whole state also catches a request that was refused only after part of it had
    // been stored.
    QCOMPARE(state(), before);
    // A refused password change leaves the old password working.
    QVERIFY(!doctorToken().isEmpty());
}

// Follows one registration through the answer, the sign-in and the queue, then registers a patient
// with a chosen password, and last tries a phone that is already in use.
void TestDevServer::createPatientRegistersAndQueues() {
    const QString token = secretaryToken();
    const Json queueBefore = call({"GET", u"secretary/queue/today"_s, std::nullopt, token}).json["data"];
    // Looks for the highest number instead of counting rows, because numbers may have gaps: with
    // 1, 2 and 5 in the queue the new entry must get 6. An empty queue leaves 0, so the first
    // entry gets 1.
    int lastNumber = 0;
    for (const Json &row : queueBefore)
        lastNumber = std::max(lastNumber, row["queue_number"].get<int>());

    Json body = newPatientBody("مريم كاظم الزيدي", "07719876543");
    const Reply created = call({"POST", u"secretary/patients"_s, body, token});
    QCOMPARE(created.status, 201);
    const Json &data = created.json["data"];
    const Json &profile = data["profile"];
    QVERIFY(profile["id"].get<int>() > 0);
    QCOMPARE(profile["name"], "مريم كاظم الزيدي");
    QCOMPARE(profile["phone"], "07719876543");
    QCOMPARE(profile["is_active"], true);
    QCOMPARE(profile["patient"]["blood_type"], "B+");
    QCOMPARE(profile["patient"]["emergency_phone"], "07801112233");
    QVERIFY(data["initial_password"].is_string() && data["initial_password"].get<std::string>().size() >= 6);
    QCOMPARE(data["queue"]["queue_number"], lastNumber + 1);
    QCOMPARE(data["queue"]["created"], true);

    // The new patient can sign in with the generated password and waits in today's queue.
    QVERIFY(!login(u"07719876543"_s, text(data["initial_password"])).isEmpty());
    // Read as the doctor although the secretary registered the patient, which shows that both
    // roles see the same queue. One more row than before, with the new patient last, means nothing
    // else was added or reordered.
    const Json queue = call({"GET", u"doctor/queue/today"_s, std::nullopt, doctorToken()}).json["data"];
    QCOMPARE(queue.size(), queueBefore.size() + 1);
    QCOMPARE(queue.back()["patient"]["id"], profile["id"]);
    QCOMPARE(queue.back()["status"], "waiting");

    // A password in the body is used as is and not echoed back.
    body = newPatientBody("حسين كاظم", "07729876543");
    body["password"] = "chosen-pass";
    const Reply withPassword = call({"POST", u"doctor/patients"_s, body, doctorToken()});
    QCOMPARE(withPassword.status, 201);
    QVERIFY(!withPassword.json["data"].contains("initial_password"));
    QVERIFY(!login(u"07729876543"_s, u"chosen-pass"_s).isEmpty());

    // Goes through the doctor's path while the first registration used the secretary's, so the
    // phone has to be unique across both. The count after it confirms that no second record was
    // stored.
    const Reply duplicate =
        call({"POST", u"doctor/patients"_s, newPatientBody("شخص آخر", "07719876543"), doctorToken()});
    QCOMPARE(duplicate.status, 422);
    QCOMPARE(text(duplicate.json["errors"]["phone"][0]), u"رقم الهاتف مسجل مسبقاً"_s);
    QCOMPARE(patientCountWithPhone("07719876543"), 1);
}

void TestDevServer::prescriptionsNeedAKnownPatient_data() {
    QTest::addColumn<Json>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<Json>("linkedPatient");

    // Carries no patient id. The "by name only" row sends it unchanged and still expects a link to
    // patient 4, so the seeded data must hold a patient with this name.
    const Json base{{"patient_name", "علي حسين جاسم"}, {"paper_size", "A5"}, {"diagnosis", "نزلة برد"}};
    Json known = base;
    known["patient_user_id"] = 4;
    Json asText = base;
    asText["patient_user_id"] = "4";
    Json unknown = base;
    unknown["patient_user_id"] = 999999;
    Json provisional = base;
    // Too large in size for 32 bits and negative, so it must be refused as a whole and not cut
    // down to an id that happens to exist.
    provisional["patient_user_id"] = -1714551234567890;
    Json staff = base;
    staff["patient_user_id"] = 1;
    Json nameless{{"paper_size", "A5"}, {"diagnosis", "نزلة برد"}};
    Json stranger{
        {"patient_name", "اسم لا يعرفه أحد"}, {"paper_size", "A5"}, {"medications_text", "Paracetamol"}};

    // The parentheses matter: Json{4} would build an array holding 4, not the number, and the
    // comparison with the stored id would fail.
    QTest::newRow("known id") << known << 201 << Json(4);
    QTest::newRow("id as text") << asText << 201 << Json(4);
    QTest::newRow("by name only") << base << 201 << Json(4);
    // An unknown name is accepted and stored with a null link, whereas the unknown id in the next
    // row is refused.
    QTest::newRow("unknown name") << stranger << 201 << Json(nullptr);
    QTest::newRow("unknown id") << unknown << 422 << Json();
    QTest::newRow("provisional id") << provisional << 422 << Json();
    QTest::newRow("staff account id") << staff << 422 << Json();
    QTest::newRow("no patient at all") << nameless << 422 << Json();
}

void TestDevServer::prescriptionsNeedAKnownPatient() {
    QFETCH(Json, body);
    QFETCH(int, status);
    QFETCH(Json, linkedPatient);

    const size_t before = state()["prescriptions"].size();
    const Reply r = call({"POST", u"doctor/prescriptions"_s, body, doctorToken()});
    QCOMPARE(r.status, status);
    // One snapshot serves all the checks below, so the count and the last entry come from the same
    // moment.
    const Json prescriptions = state()["prescriptions"];
    if (status != 201) {
        QCOMPARE(prescriptions.size(), before);
        QVERIFY(r.json["errors"].is_object());
        return;
    }
    QCOMPARE(prescriptions.size(), before + 1);
    QVERIFY(r.json["data"]["id"].get<int>() > 0);
    QCOMPARE(prescriptions.back()["id"], r.json["data"]["id"]);
    QCOMPARE(prescriptions.back()["patient_user_id"], linkedPatient);
    // The body is stored as sent, while the link is normalised. In the "id as text" row the body
    // keeps the string "4", and patient_user_id beside it is the number 4.
    QCOMPARE(prescriptions.back()["body"], body);
}

// Sends a registration and a status change twice under one key each and expects the stored answer
// the second time, then checks in the log which requests were replayed.
void TestDevServer::idempotencyKeyReplaysTheFirstAnswer() {
    const QString token = doctorToken();
    const Json body = newPatientBody("زينب عادل", "07739876543");

    const Reply first = call({"POST", u"doctor/patients"_s, body, token, "key-1"});
    const Reply again = call({"POST", u"doctor/patients"_s, body, token, "key-1"});
    QCOMPARE(first.status, 201);
    QCOMPARE(again.status, first.status);
    // Raw bytes are compared because the answer contains a generated password and new ids, which a
    // second registration could not be expected to repeat.
    QCOMPARE(again.raw, first.raw);
    QCOMPARE(patientCountWithPhone("07739876543"), 1);

    // A new key is a new request: this time the phone is taken.
    QCOMPARE(call({"POST", u"doctor/patients"_s, body, token, "key-2"}).status, 422);

    // Replay holds for status changes too: the stored "called" comes back although the entry moved on.
    const int queueId = first.json["data"]["queue"]["id"].get<int>();
    const QString callPath = u"doctor/queue/%1/call"_s.arg(queueId);
    const Reply called = call({"PUT", callPath, Json::object(), token, "call-1"});
    QCOMPARE(called.status, 200);
    QCOMPARE(call({"PUT", u"doctor/queue/%1/done"_s.arg(queueId), std::nullopt, token}).status, 200);
    const Reply replayed = call({"PUT", callPath, Json::object(), token, "call-1"});
    QCOMPARE(replayed.raw, called.raw);
    // Under a new key the call really runs, and it is refused because the entry is already done.
    QCOMPARE(call({"PUT", callPath, Json::object(), token, "call-2"}).status, 422);

    const Json log = control("GET", u"log"_s).json;
    std::vector<bool> replays;
    for (const Json &entry : log)
        replays.push_back(entry["replayed"].get<bool>());
    // The eight entries are the sign-in, key-1 twice, key-2, call-1, done, call-1 again and
    // call-2. Only the repeats at index 2 and 6 are replays. An additional request anywhere above
    // would shift this list.
    QCOMPARE(replays, (std::vector<bool>{false, false, true, false, false, false, true, false}));
    QCOMPARE(log[2]["idempotency_key"], "key-1");
}

void TestDevServer::ignoreSwitchAppliesEveryRequestUnderItsPrefix() {
    const QString token = doctorToken();
    // The prefix is given without /api/v1/, while other tests give the full path; the server is
    // expected to accept both forms.
    QCOMPARE(
        control("POST", u"idempotency"_s, Json{{"ignore", true}, {"path_prefix", "doctor/patients"}}).status,
        200);
    QCOMPARE(control("GET", u"faults"_s).json["ignore_idempotency_key"], true);

    // Under the prefix the key means nothing: the second request is a new registration, refused
    // because the first one took the phone.
    const Json body = newPatientBody("سلمى ناصر", "07731112299");
    QCOMPARE(call({"POST", u"doctor/patients"_s, body, token, "same"}).status, 201);
    QCOMPARE(call({"POST", u"doctor/patients"_s, body, token, "same"}).status, 422);
    QCOMPARE(patientCountWithPhone("07731112299"), 1);
    // Elsewhere the key still replays.
    const Json rx = Json{{"patient_name", "سلمى ناصر"}, {"paper_size", "A5"}};
    const size_t before = state()["prescriptions"].size();
    QCOMPARE(call({"POST", u"doctor/prescriptions"_s, rx, token, "rx"}).status, 201);
    QCOMPARE(call({"POST", u"doctor/prescriptions"_s, rx, token, "rx"}).status, 201);
    // Both answers above were 201, so only the number of stored prescriptions shows that the
    // second one was a replay.
    QCOMPARE(state()["prescriptions"].size(), before + 1);

    // Clearing the faults puts the key back in force.
    QCOMPARE(control("DELETE", u"faults"_s).status, 200);
    QCOMPARE(control("GET", u"faults"_s).json["ignore_idempotency_key"], false);
    // Uses another phone because the first one is taken by now. With a fresh number a second 201
    // can only come from the stored answer, since a real second registration would get 422.
    const Json other = newPatientBody("سلمى ناصر", "07731112300");
    QCOMPARE(call({"POST", u"doctor/patients"_s, other, token, "again"}).status, 201);
    QCOMPARE(call({"POST", u"doctor/patients"_s, other, token, "again"}).status, 201);
    QCOMPARE(patientCountWithPhone("07731112300"), 1);
}

void TestDevServer::failAnswersWithoutEffect_data() {
    QTest::addColumn<Json>("body");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QByteArray>("expectedRaw");

    QTest::newRow("json") << Json{{"success", false}, {"message", "الخادم مشغول"}} << QString()
                          << QByteArray();
    // The page travels to the control endpoint as a JSON string, but the client must receive its
    // bare text without quotes or escapes. A non-empty expectedRaw switches the test to comparing
    // bytes.
    QTest::newRow("html") << Json("<html><body>502 Bad Gateway</body></html>") << u"text/html"_s
                          << "<html><body>502 Bad Gateway</body></html>"_ba;
}

void TestDevServer::failAnswersWithoutEffect() {
    QFETCH(Json, body);
    QFETCH(QString, contentType);
    QFETCH(QByteArray, expectedRaw);

    const QString token = doctorToken();
    // The count of 2 is the point of the test: two POSTs get the canned 503, and the third, sent
    // after the loop, must reach the real code and return 201.
    Json rule{{"path", "/api/v1/doctor/patients"},
              {"method", "POST"},
              {"count", 2},
              {"status", 503},
              {"body", body}};
    if (!contentType.isEmpty())
        rule["content_type"] = contentType.toStdString();
    QCOMPARE(control("POST", u"fail"_s, rule).status, 200);

    // A GET on the same path is not matched by a POST rule.
    QCOMPARE(call({"GET", u"doctor/patients"_s, std::nullopt, token}).status, 200);
    // Had the GET above used up one of the two failures, the second POST in this loop would
    // already succeed.
    for (int i = 0; i < 2; ++i) {
        const Reply r = call({"POST", u"doctor/patients"_s, newPatientBody("ليلى", "07749876543"), token});
        QCOMPARE(r.status, 503);
        QVERIFY(r.contentType.startsWith(contentType.isEmpty() ? "application/json" : contentType.toUtf8()));
        if (expectedRaw.isEmpty())
            QCOMPARE(r.json, body);
        else
            QCOMPARE(r.raw, expectedRaw);
        // Checked after each attempt, so a registration that was stored despite its 503 shows at
        // once and not as a puzzling 422 later.
        QCOMPARE(patientCountWithPhone("07749876543"), 0);
    }
    QCOMPARE(call({"POST", u"doctor/patients"_s, newPatientBody("ليلى", "07749876543"), token}).status, 201);

    // A trailing star matches every path below it, even without a token.
    QCOMPARE(control("POST", u"fail"_s, Json{{"path", "auth/*"}, {"status", 500}}).status, 200);
    // The rule has no count and is expected to apply once: the first request gets 500, and the
    // same request sent again reaches the token check and gets 401.
    QCOMPARE(call({"GET", u"auth/me"_s}).status, 500);
    QCOMPARE(call({"GET", u"auth/me"_s}).status, 401);
}

void TestDevServer::dropClosesWithoutAnswer_data() {
    QTest::addColumn<bool>("afterApply");
    QTest::addColumn<QString>("mode");

    // The first two rows differ only in whether the request takes effect before the connection
    // goes; the third repeats the second with a TCP reset in place of a plain close.
    QTest::newRow("before apply") << false << u"close"_s;
    QTest::newRow("after apply") << true << u"close"_s;
    QTest::newRow("after apply, reset") << true << u"reset"_s;
}

void TestDevServer::dropClosesWithoutAnswer() {
    QFETCH(bool, afterApply);
    QFETCH(QString, mode);

    // Armed until cleared: QNetworkAccessManager silently resends a request whose connection closed
    // before any answer, so a single drop would be hidden from the client.
    const QString token = doctorToken();
    QCOMPARE(control("POST", u"drop"_s,
                     Json{{"path", "/api/v1/doctor/patients"},
                          {"method", "POST"},
                          {"count", -1},
                          {"after_apply", afterApply},
                          {"mode", mode.toStdString()}})
                 .status,
             200);

    const Json body = newPatientBody("عباس جواد", "07759876543");
    // The key matters even here: when the request is applied before each drop, a silent resend
    // must not register the patient again.
    const Reply dropped = call({"POST", u"doctor/patients"_s, body, token, "drop-key"});
    QCOMPARE(dropped.status, 0);
    QVERIFY(dropped.error != QNetworkReply::NoError);
    QVERIFY(dropped.raw.isEmpty());
    // The client sees the same silence in both cases, so only the server's state tells whether the
    // request was carried out before the connection was cut.
    QCOMPARE(patientCountWithPhone("07759876543"), afterApply ? 1 : 0);

    // The client's retry with the same key gets the answer it missed, and nothing happens twice.
    QCOMPARE(control("DELETE", u"faults"_s).status, 200);
    const Reply retried = call({"POST", u"doctor/patients"_s, body, token, "drop-key"});
    QCOMPARE(retried.status, 201);
    QCOMPARE(patientCountWithPhone("07759876543"), 1);

    const Json log = control("GET", u"log"_s).json; // sign-in, dropped attempts, retry
    QVERIFY(log.size() >= 3);
    // Skips the sign-in at the front and the retry at the end; with four entries it checks 1 and
    // 2. The number of dropped attempts is left open because the network library decides how often
    // it resends.
    for (size_t i = 1; i + 1 < log.size(); ++i) {
        QCOMPARE(log[i]["fault"], "drop");
        QCOMPARE(log[i]["status"], 0);
    }
    // If the request had been applied before the drop, the retry gets the stored answer. Otherwise
    // the retry is the first one to run, and nothing is replayed.
    QCOMPARE(log.back()["replayed"], afterApply);
}

void TestDevServer::hangHoldsApiRequestsButNotControl() {
    const QString token = doctorToken();
    QCOMPARE(control("POST", u"hang"_s, Json{{"enabled", true}}).status, 200);

    QNetworkReply *held = send({"GET", u"auth/me"_s, std::nullopt, token});
    // Waits until the server has really taken the request. Without this, hanging could be switched
    // off below before the request arrived, and it would be answered normally. The sign-in above
    // ensures that the log has a last entry.
    QTRY_VERIFY_WITH_TIMEOUT(control("GET", u"log"_s).json.back()["fault"] == "hang", 10000);
    // Control paths keep answering while the API request is held.
    QCOMPARE(control("GET", u"state"_s).status, 200);
    QVERIFY(!held->isFinished());

    QCOMPARE(control("POST", u"hang"_s, Json{{"enabled", false}}).status, 200);
    // Switching the mode off affects later requests only. The held one is never answered, so the
    // test has to abort it itself.
    QVERIFY(!held->isFinished());
    held->abort();
    held->deleteLater();
    // The held connection stays busy for good, so this request has to be served on another one.
    QCOMPARE(call({"GET", u"auth/me"_s, std::nullopt, token}).status, 200);
}

void TestDevServer::latencyDelaysOnlyMatchingPaths() {
    const QString token = doctorToken();
    QCOMPARE(
        control("POST", u"latency"_s, Json{{"ms", 2500}, {"path_prefix", "/api/v1/doctor/patients"}}).status,
        200);

    QStringList finished;
    QNetworkReply *slow = send({"GET", u"doctor/patients?scope=archive"_s, std::nullopt, token});
    connect(slow, &QNetworkReply::finished, this, [&] { finished << u"slow"_s; });
    // Makes sure the slow request reached the server first. The order of finishing then shows the
    // delay and not the order of sending. The logged path does not include the query string.
    QTRY_VERIFY_WITH_TIMEOUT(control("GET", u"log"_s).json.back()["path"] == "/api/v1/doctor/patients",
                             10000);
    const Reply fast = call({"GET", u"doctor/queue/today"_s, std::nullopt, token});
    finished << u"fast"_s;
    QCOMPARE(fast.status, 200);
    // The delay may have run out in the meantime; wait() then returns the finished reply at once.
    const Reply delayed = wait(slow);
    QCOMPARE(delayed.status, 200);
    // The slow request was sent first and must finish last, so the delay neither applies to the
    // queue path nor holds up other connections.
    QCOMPARE(finished, (QStringList{u"fast"_s, u"slow"_s}));

    QCOMPARE(control("POST", u"latency"_s, Json{{"ms", 0}}).status, 200);
    QCOMPARE(control("GET", u"faults"_s).json["latency_ms"], 0);
}

void TestDevServer::bigAnswersWithLargeValidJson_data() {
    QTest::addColumn<QString>("shape");
    QTest::newRow("object") << u"object"_s;
    QTest::newRow("list") << u"list"_s;
}

void TestDevServer::bigAnswersWithLargeValidJson() {
    QFETCH(QString, shape);
    constexpr long long bytes = 10LL * 1024 * 1024;
    // Set up before the sign-in below; the path in the rule keeps the login answer from using it
    // up.
    QCOMPARE(control("POST", u"big"_s,
                     Json{{"path", "doctor/patients"}, {"bytes", bytes}, {"shape", shape.toStdString()}})
                 .status,
             200);

    const QString token = doctorToken();
    const Reply big = call({"GET", u"doctor/patients"_s, std::nullopt, token});
    QCOMPARE(big.status, 200);
    // The size may exceed the request by less than 1 KiB: for 10485760 bytes the answer can have
    // at most 10486783. The margin leaves room for the JSON around the filler.
    QVERIFY(big.raw.size() >= bytes && big.raw.size() < bytes + 1024);
    QVERIFY(!big.json.is_discarded());
    QCOMPARE(big.json["success"], true);
    // An object and a list take different paths through a client's parser, so the requested shape
    // must show in data itself.
    QCOMPARE(big.json["data"].is_array(), shape == u"list"_s);
    // Only the next request was big.
    QVERIFY(call({"GET", u"doctor/patients"_s, std::nullopt, token}).raw.size() < bytes / 10);
}

// Together the rows pin down the rules: a call may be repeated, an exam may start without one, and
// a referred entry can be called and examined again. An entry that is done refuses both, and one
// in an exam refuses a call.
void TestDevServer::queueTransitions_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QString>("finalStatus");

    QTest::newRow("full visit") << u"doctor"_s << QStringList{u"call"_s, u"start-exam"_s, u"done"_s}
                                << QList<int>{200, 200, 200} << u"done"_s;
    QTest::newRow("secretary calls") << u"secretary"_s << QStringList{u"call"_s, u"call"_s}
                                     << QList<int>{200, 200} << u"called"_s;
    QTest::newRow("exam without call")
        << u"doctor"_s << QStringList{u"start-exam"_s} << QList<int>{200} << u"in_exam"_s;
    QTest::newRow("no call after done") << u"doctor"_s << QStringList{u"done"_s, u"call"_s, u"start-exam"_s}
                                        << QList<int>{200, 422, 422} << u"done"_s;
    QTest::newRow("no call during exam")
        << u"doctor"_s << QStringList{u"start-exam"_s, u"call"_s} << QList<int>{200, 422} << u"in_exam"_s;
    QTest::newRow("referred comes back")
        << u"secretary"_s << QStringList{u"start-exam"_s, u"referred"_s, u"call"_s, u"start-exam"_s}
        << QList<int>{200, 200, 200, 200} << u"in_exam"_s;
}

void TestDevServer::queueTransitions() {
    QFETCH(QString, role);
    QFETCH(QStringList, actions);
    QFETCH(QList<int>, statuses);
    QFETCH(QString, finalStatus);

    const QString token = role == u"doctor"_s ? doctorToken() : secretaryToken();
    // The role doubles as the first part of the path, so "secretary" gives secretary/patients. A
    // newly registered patient gives each row an entry of its own that starts out waiting.
    const Reply created =
        call({"POST", role + u"/patients"_s, newPatientBody("نبأ عدنان", "07769876543"), token});
    QCOMPARE(created.status, 201);
    const int queueId = created.json["data"]["queue"]["id"].get<int>();

    for (qsizetype i = 0; i < actions.size(); ++i) {
        const Reply r =
            call({"PUT", u"%1/queue/%2/%3"_s.arg(role).arg(queueId).arg(actions[i]), std::nullopt, token});
        QCOMPARE(r.status, statuses[i]);
        // A refused transition has no entry to compare, so the id is checked only after success.
        if (r.status == 200)
            QCOMPARE(r.json["data"]["id"], queueId);
    }

    Json row;
    // Copied out of the reply, which is a temporary here; a reference into it would not survive
    // this statement.
    const Json queue = call({"GET", role + u"/queue/today"_s, std::nullopt, token}).json["data"];
    for (const Json &candidate : queue) {
        if (candidate["id"] == queueId)
            row = candidate;
    }
    QCOMPARE(text(row["status"]), finalStatus);
    QCOMPARE(row["patient"]["phone"], "07769876543");
    // An entry that does not exist is 404, in contrast to the 422 for an existing entry in the
    // wrong status.
    QCOMPARE(call({"PUT", role + u"/queue/987654/call"_s, std::nullopt, token}).status, 404);
}

void TestDevServer::patientsListScopeAndSearch_data() {
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("q");
    QTest::addColumn<bool>("expectNew");      // the patient registered by the test, waiting
    QTest::addColumn<bool>("expectFinished"); // the seeded patient whose exam the test finishes
    QTest::addColumn<bool>("expectRows");

    QTest::newRow("active") << u"active"_s << QString() << true << false << true;
    QTest::newRow("archive") << u"archive"_s << QString() << false << true << true;
    QTest::newRow("default scope is active") << QString() << QString() << true << false << true;
    QTest::newRow("latin name, any case") << u"active"_s << u"SARA"_s << true << false << true;
    // The fragment comes from the middle of 07712345678, so a search that matched only the
    // beginning of a number would miss it.
    QTest::newRow("phone fragment") << u"active"_s << u"1234567"_s << true << false << true;
    // The same name is found in the active scope two rows above. The empty result shows that a
    // search does not reach beyond its scope.
    QTest::newRow("search in the other scope") << u"archive"_s << u"sara"_s << false << false << false;
    QTest::newRow("arabic fragment") << u"archive"_s << u"حسن"_s << false << false << true;
    QTest::newRow("no match") << u"active"_s << u"zzz"_s << false << false << false;
}

// Sets up one patient for each scope: a newly registered one who is waiting, and a seeded one
// whose exam is finished here. Each row then says which of the two its list must show.
void TestDevServer::patientsListScopeAndSearch() {
    QFETCH(QString, scope);
    QFETCH(QString, q);
    QFETCH(bool, expectNew);
    QFETCH(bool, expectFinished);
    QFETCH(bool, expectRows);

    const QString token = doctorToken();
    const Reply created =
        call({"POST", u"doctor/patients"_s, newPatientBody("Sara Ali", "07712345678"), token});
    QCOMPARE(created.status, 201);
    const Json newId = created.json["data"]["profile"]["id"];
    Json finished;
    const Json queue = call({"GET", u"doctor/queue/today"_s, std::nullopt, token}).json["data"];
    for (const Json &row : queue) {
        // Relies on the seeded queue holding an entry in an exam. Marking it done moves its
        // patient from the active list to the archive.
        if (row["status"] == "in_exam") {
            finished = row["patient"]["id"];
            QCOMPARE(call({"PUT", u"doctor/queue/%1/done"_s.arg(row["id"].get<int>()), std::nullopt, token})
                         .status,
                     200);
        }
    }
    QVERIFY(!finished.is_null());

    // When neither value is set, the path ends in a bare question mark and the server must fall
    // back to the active scope. With a scope alone it ends in &, which has to be harmless too.
    QString path = u"doctor/patients?"_s;
    if (!scope.isEmpty())
        path += u"scope="_s + scope + u"&"_s;
    // Encodes the text as UTF-8 percent escapes, so the Arabic fragment is sent as plain ASCII and
    // cannot be broken up by characters that have a meaning in a URL.
    if (!q.isEmpty())
        path += u"q="_s + QString::fromLatin1(QUrl::toPercentEncoding(q));
    const Reply r = call({"GET", path, std::nullopt, token});
    QCOMPARE(r.status, 200);

    bool sawNew = false, sawFinished = false;
    const Json rows = r.json["data"];
    for (const Json &row : rows) {
        sawNew |= row["id"] == newId;
        sawFinished |= row["id"] == finished;
        // An empty scope counts as active, in line with the default that the table expects.
        const bool active = scope != u"archive"_s;
        QCOMPARE(row["in_active_workflow"], active);
        if (active) {
            QVERIFY(row["queue_id_today"].is_number());
            QVERIFY(row["workflow_label"].is_string());
        }
        if (!q.isEmpty()) {
            // Name and phone are both searched, so a row is right if either contains the text;
            // letter case is ignored for the name alone.
            QVERIFY(text(row["name"]).contains(q, Qt::CaseInsensitive) || text(row["phone"]).contains(q));
        }
        for (const char *key : {"appointments_count", "prescriptions_count", "last_interaction_at", "phone"})
            QVERIFY2(row.contains(key), key);
    }
    QCOMPARE(sawNew, expectNew);
    QCOMPARE(sawFinished, expectFinished);
    // Without this check a row that expects neither patient, such as the Arabic one, would also
    // pass on an empty list.
    QCOMPARE(!r.json["data"].empty(), expectRows);
}

void TestDevServer::patientDetailHasEverySection() {
    const QString token = secretaryToken();
    // Picks a seeded patient whose visit today is done, because the test expects an appointment, a
    // prescription and a visit on record for that patient.
    Json seen;
    const Json queue = call({"GET", u"secretary/queue/today"_s, std::nullopt, token}).json["data"];
    for (const Json &row : queue) {
        if (row["status"] == "done")
            seen = row;
    }
    QVERIFY(seen.is_object());
    const QString path = u"secretary/patients/%1"_s.arg(seen["patient"]["id"].get<int>());

    const Reply r = call({"GET", path, std::nullopt, token});
    QCOMPARE(r.status, 200);
    const Json &detail = r.json["data"];
    QCOMPARE(detail["profile"]["id"], seen["patient"]["id"]);
    QVERIFY(detail["profile"]["patient"]["blood_type"].is_string());
    QVERIFY(!detail["recent_appointments"].empty());
    // Only a lower bound is checked here and for visits, so the seeded data can grow without
    // breaking the test.
    QVERIFY(detail["prescriptions_count"].get<int>() >= 1);
    QVERIFY(detail["visits_count"].get<int>() >= 1);
    QCOMPARE(detail["today_queue"]["id"], seen["id"]);
    QCOMPARE(detail["today_queue"]["status"], "done");

    // The second path uses the id of a staff account. It gets the same 404 as an id that does not
    // exist, so accounts that are not patients stay out of this view.
    for (const QString &missing : {u"secretary/patients/999999"_s, u"secretary/patients/1"_s})
        QCOMPARE(call({"GET", missing, std::nullopt, token}).status, 404);
}

void TestDevServer::stdoutLogNamesRequestsButNoSecrets() {
    const QString token = doctorToken();
    QCOMPARE(call({"GET", u"auth/me"_s, std::nullopt, token}).status, 200);
    // The line comes through a pipe and may arrive after the HTTP answer, so it is waited for. The
    // sign-in was logged before it and needs no wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(m_serverOutput.contains("GET /api/v1/auth/me -> 200\n"), 10000);
    QVERIFY(m_serverOutput.contains("POST /api/v1/auth/login -> 200\n"));
    // Searches all the output since the server started, so this also covers what earlier tests
    // caused to be printed.
    QVERIFY(!m_serverOutput.contains(token.toUtf8()));
    QVERIFY(!m_serverOutput.contains("doctor123"));
    // The request log keeps bodies for assertions, but not credentials.
    const Json log = control("GET", u"log"_s).json;
    // Entry 0 is the sign-in made by doctorToken() after the reset. The password is masked while
    // the phone stays readable, so a test can still tell who signed in.
    QCOMPARE(log[0]["body"]["password"], "***");
    QCOMPARE(log[0]["body"]["phone"], "07700000001");
}

// Builds the test around a QCoreApplication, which provides the event loop the network code needs
// without requiring a display.
QTEST_GUILESS_MAIN(TestDevServer)
#include "tst_devserver.moc"
