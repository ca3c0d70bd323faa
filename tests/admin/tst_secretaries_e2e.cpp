// Secretary accounts against the simulator through the page's logic: add (with the typed password
// working at sign-in), switch off and on, remove, a refused phone in the server's words, a lost
// answer that still creates one account, and failures of a switch or removal that say why.
#include "admin_test_env.h"
#include "features/doctor_desktop/repository/desktop_secretaries_actions.h"
#include "features/doctor_desktop/repository/doctor_secretaries_repository.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Each member is built from the one before: the repository uses the environment's API client and
// the actions use the repository. This order must stay, as C++ initialises members in the order of
// declaration.
struct Run {
    test::AdminEnv env{test::AdminEnv::nobody};
    test::DevServer &server = env.server;
    DoctorSecretariesRepository repository{*env.api};
    DesktopSecretariesActions actions{repository};

    // The reset comes before the sign-in, so that the doctor's session belongs to the fresh server
    // state.
    Run() {
        server.reset();
        env.signIn(test::DevServer::doctorPhone, test::DevServer::doctorPassword);
    }

    // Waits for the coroutine, so tests can be written as plain steps. A failed load aborts the
    // program instead of passing for an empty list.
    QList<DoctorSecretaryModel> rows() {
        const DesktopSecretariesList list = QCoro::waitFor(actions.load());
        if (list.error)
            qFatal("secretaries list failed");
        return list.rows;
    }
    // Loads the list anew on each call, so the answer reflects the server after the last action.
    // Gives the first match, or nothing.
    std::optional<DoctorSecretaryModel> byPhone(const QString &phone) {
        for (const auto &r : rows())
            if (r.phone == phone)
                return r;
        return std::nullopt;
    }
    // Goes straight to the server instead of through the app's API client, so the doctor stays
    // signed in there. Only the status is returned.
    int loginStatus(const QString &phone, const QString &password) {
        const Json body{{"phone", toStd(phone)}, {"password", toStd(password)}};
        return server.request("POST", u"/api/v1/auth/login"_s, toJsonBytes(body)).first;
    }
    // Shows whether a token is still accepted: 200 if so, 401 if not.
    int meStatus(const QString &token) {
        return server.request("GET", u"/api/v1/auth/me"_s, {}, token.toUtf8()).first;
    }
};

} // namespace

class TestSecretariesE2e : public QObject {
    Q_OBJECT
  private slots:
    void addSwitchAndRemove() {
        Run run;
        const QList<DoctorSecretaryModel> before = run.rows();
        // The later figures build on this one account: with the new one added and switched off
        // they read 2, 1, 1.
        QCOMPARE(before.size(), 1); // the seeded secretary

        const QString phone = u"07711112222"_s, password = u"kalima-sirr"_s;
        // An empty optional means success; otherwise it holds the text for the user. The name and
        // phone go in with outer spaces, and the account is then found under the trimmed values.
        QCOMPARE(QCoro::waitFor(run.actions.add({u"  سارة كريم "_s, u" "_s + phone, password},
                                                IdempotencyKey::create())),
                 std::optional<QString>());
        const auto added = run.byPhone(phone);
        QVERIFY(added);
        QCOMPARE(added->name, u"سارة كريم"_s);
        QVERIFY(added->isActive());
        // She signs in with what was typed; the log never shows it.
        QCOMPARE(run.loginStatus(phone, password), 200);
        // Taken while the account is active, then used to follow this one session through
        // switching off, on and removal.
        const QString token = run.server.loginToken(phone, password);
        // By now the log covers the add and both sign-ins, all of which carried the password.
        for (const Json &entry : run.server.log())
            QVERIFY(!toJsonText(entry).contains(password));

        // The call names no wanted state: the same request switches off an active account and
        // switches on a suspended one.
        QCOMPARE(QCoro::waitFor(run.actions.toggle(added->id)), std::optional<QString>());
        QVERIFY(!run.byPhone(phone)->isActive());
        QCOMPARE(DesktopSecretariesActions::figures(run.rows()), (DesktopSecretariesFigures{2, 1, 1}));
        // Switching off also acts on a session that is already open: its token gets 401, while a
        // new sign-in with the right password gets 403.
        QCOMPARE(run.meStatus(token), 401);
        QCOMPARE(run.loginStatus(phone, password), 403);

        QCOMPARE(QCoro::waitFor(run.actions.toggle(added->id)), std::optional<QString>());
        QVERIFY(run.byPhone(phone)->isActive());
        // The token from before works again with no new sign-in, so switching off blocks the
        // session without ending it.
        QCOMPARE(run.meStatus(token), 200);

        QCOMPARE(QCoro::waitFor(run.actions.remove(added->id)), std::optional<QString>());
        QVERIFY(!run.byPhone(phone));
        // After removal the same token is refused again, now together with the account leaving the
        // list.
        QCOMPARE(run.meStatus(token), 401);
    }

    void refusedAddInTheServersWords_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown");
        // This number belongs to a patient, so a phone must be unique across roles, not just among
        // secretaries.
        QTest::newRow("phone in use") << QString::fromLatin1(test::DevServer::patientPhone) << u"12345678"_s
                                      << u"تعذرت الإضافة: رقم الهاتف مسجل مسبقاً"_s;
        // add() does not run the form's validate(), so seven characters reach the server, which
        // applies the limit itself.
        QTest::newRow("short password past the form")
            << u"07711113333"_s << u"1234567"_s << u"تعذرت الإضافة: كلمة المرور يجب ألا تقل عن 8 أحرف"_s;
    }
    void refusedAddInTheServersWords() {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(QString, shown);
        Run run;
        QCOMPARE(QCoro::waitFor(run.actions.add({u"سارة"_s, phone, password}, IdempotencyKey::create())),
                 std::optional<QString>(shown));
        // A refused add leaves just the seeded secretary.
        QCOMPARE(run.rows().size(), 1);
    }

    // The account is created, the answer lost; Qt sends the request again with the same key and
    // the server answers from what it already did.
    void lostAnswerCreatesOneAccount() {
        Run run;
        // Cleared after the sign-in, whose own POST would otherwise be counted with those of the
        // add.
        run.server.clearLog();
        // The server carries out the request first and then drops the connection, so the client
        // cannot tell whether the account exists.
        run.server.dropNext(u"doctor/secretaries"_s, 1, /*afterApply=*/true, u"POST"_s);
        const QString phone = u"07711114444"_s;
        const std::optional<QString> error =
            QCoro::waitFor(run.actions.add({u"نور"_s, phone, u"12345678"_s}, IdempotencyKey::create()));
        QCOMPARE(error, std::optional<QString>());
        // Counts all matches, because byPhone() stops at the first and would hide a duplicate.
        int accounts = 0;
        for (const auto &r : run.rows())
            accounts += r.phone == phone ? 1 : 0;
        QCOMPARE(accounts, 1);
        QStringList keys;
        // Reading the list above is logged too, so only the POSTs are kept.
        for (const Json &entry : run.server.log())
            if (jsonText(entry, "method") == u"POST"_s)
                keys << jsonText(entry, "idempotency_key");
        // The request whose answer was lost and its repeat.
        QCOMPARE(keys.size(), 2);
        // Two empty keys would also be equal, so the first must hold something before they are
        // compared.
        QVERIFY(!keys[0].isEmpty());
        QCOMPARE(keys[1], keys[0]);
    }

    void failedSwitchOrRemovalSaysWhy() {
        Run run;
        // No account has this id, and the server's message comes back without the prefix that a
        // refused add carries.
        const std::optional<QString> toggled = QCoro::waitFor(run.actions.toggle(424242));
        QCOMPARE(toggled, std::optional<QString>(u"السكرتير غير موجود"_s));
        const std::optional<QString> removed = QCoro::waitFor(run.actions.remove(424242));
        QCOMPARE(removed, std::optional<QString>(u"السكرتير غير موجود"_s));
    }

    void loadFaults_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("fails");
        QTest::newRow("html 502") << 502 << QByteArray("<html>bad gateway</html>") << u"text/html"_s << true;
        QTest::newRow("401") << 401 << QByteArray(R"({"message":"Unauthenticated."})")
                             << u"application/json"_s << true;
        // Unlike a 502 or 401, a success status with an unreadable body is taken as a list with no
        // rows.
        QTest::newRow("non-JSON 200 is an empty list")
            << 200 << QByteArray("hello") << u"text/plain"_s << false;
        // Of the three items only the one with id 9 has a usable id, so one row is left.
        QTest::newRow("data a list of odd things")
            << 200 << QByteArray(R"({"data":[1,{"id":"x"},{"id":9,"name":"ok"}]})") << u"application/json"_s
            << false;
    }
    void loadFaults() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        QFETCH(bool, fails);
        Run run;
        // Set after Run has signed in, and limited to one GET, so it meets the load on the next
        // line.
        run.server.failNextRaw(u"doctor/secretaries"_s, 1, status, body, contentType, u"GET"_s);
        const DesktopSecretariesList list = QCoro::waitFor(run.actions.load());
        // Both failures give the same fixed text; the message in the 401 body is not shown.
        QCOMPARE(list.error,
                 fails ? std::optional<QString>(u"تعذر تحميل قائمة السكرتارية."_s) : std::nullopt);
        // One bound for every row: the faults and the plain text give no rows, the odd list gives
        // one.
        QVERIFY(list.rows.size() <= 1);
    }
};

// The page's logic is tested without its widgets, so no QApplication is needed.
QTEST_GUILESS_MAIN(TestSecretariesE2e)
#include "tst_secretaries_e2e.moc"
