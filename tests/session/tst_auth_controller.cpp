/*
 * Sends events to the sign-in controller and checks the states it emits, from the first session
 * check through sign-in to sign-out. An Env joins temporary storage, client, repository and
 * controller, and records each state change; it talks either to the local simulator or to an
 * address that refuses connections. The usual path is to add an event, wait until the newest state
 * is no longer a passing one, then look at the recorded states and the stored token. Faults have
 * to be queued on the simulator before the event that meets them. The error rules and state
 * comparisons run without a server.
 */
#include "core/network/api_client.h"
#include "core/network/server_error_messages.h"
#include "features/auth/auth_controller.h"
#include "features/auth/auth_repository.h"
#include "support/devserver_fixture.h"
#include "support/test_doubles.h"
#include "support/test_helpers.h"

#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(velmora::FailureKind)
Q_DECLARE_METATYPE(std::string)

namespace {
// Members are built in declaration order and each takes references to earlier ones: client from
// storage, repository from both, controller from repository. Keep that order. The signal handler
// captures this, so an Env must also stay where it was built.
struct Env {
    test::TempStorage t;
    ApiClient api;
    AuthRepository repo;
    AuthController controller;
    std::vector<AuthState> states;
    explicit Env(const QString &base) : api(*t.storage, base), repo(api, *t.storage), controller(repo) {
        QObject::connect(&controller, &AuthController::stateChanged,
                         [this](const AuthState &s) { states.push_back(s); });
    }
    // An empty list counts as unsettled, so a wait begun before the first state does not end
    // early. Just the newest state is looked at: after one finished operation this stays true
    // until the next one emits, so a second event in the same Env would need states cleared first.
    bool settled() const {
        return !states.empty() && !std::holds_alternative<AuthChecking>(states.back()) &&
               !std::holds_alternative<AuthLoading>(states.back());
    }
};

template <class S> bool is(const AuthState &s) {
    return std::holds_alternative<S>(s);
}
} // namespace

class TstAuthController : public QObject {
    Q_OBJECT
    test::DevServer dev;

  private slots:
    void init() { dev.reset(); }

    void initialState() {
        Env e(dev.apiBase());
        QVERIFY(is<AuthInitial>(e.controller.state()));
    }

    void checkWithoutTokenIsUnauthenticated() {
        Env e(dev.apiBase());
        e.controller.add(AuthCheckStatus{});
        QVERIFY(test::waitUntil([&] { return e.settled(); }));
        // Exactly two changes are expected. The initial state is not among them, because it is
        // never announced through stateChanged.
        QCOMPARE(e.states.size(), size_t(2));
        QVERIFY(is<AuthChecking>(e.states[0]));
        QVERIFY(is<AuthUnauthenticated>(e.states[1]));
        // No request was needed.
        QVERIFY(dev.log().empty());
    }

    void checkWithValidTokenRestoresTheUser() {
        Env e(dev.apiBase());
        // awaitVoid() gives back the error, if there was one, so the negation means that saving
        // worked. The token comes from a real simulator sign-in, which lets the check that follows
        // succeed.
        QVERIFY(!test::awaitVoid(e.t.storage->saveToken(dev.loginToken(u"07700000001"_s, u"doctor123"_s))));
        e.controller.add(AuthCheckStatus{});
        QVERIFY(test::waitUntil([&] { return e.settled(); }));
        QVERIFY(is<AuthChecking>(e.states.front()));
        QVERIFY(is<AuthAuthenticated>(e.states.back()));
        QCOMPARE(std::get<AuthAuthenticated>(e.states.back()).user.role, u"doctor"_s);
    }

    void checkWithServerDownKeepsTheToken() {
        Env e(test::refusedApiBase());
        QVERIFY(!test::awaitVoid(e.t.storage->saveToken(u"stored"_s)));
        e.controller.add(AuthCheckStatus{});
        QVERIFY(test::waitUntil([&] { return e.settled(); }));
        QVERIFY(is<AuthUnauthenticated>(e.states.back()));
        // An unreachable server says nothing about the token, so the token has to survive for a
        // later check. The test below expects the opposite once a server has refused it.
        QCOMPARE(test::await(e.t.storage->getToken()).value->value_or(QString()), u"stored"_s);
    }

    void checkWithRevokedTokenForgetsIt() {
        Env e(dev.apiBase());
        QVERIFY(!test::awaitVoid(e.t.storage->saveToken(u"revoked"_s)));
        e.controller.add(AuthCheckStatus{});
        QVERIFY(test::waitUntil([&] { return e.settled(); }));
        QVERIFY(is<AuthUnauthenticated>(e.states.back()));
        QVERIFY(!test::await(e.t.storage->getToken()).value->has_value());
    }

    void loginSucceeds() {
        Env e(dev.apiBase());
        e.controller.add(AuthLoginRequested{u"07700000002"_s, u"secret123"_s, std::nullopt});
        QVERIFY(test::waitUntil([&] { return e.settled(); }));
        QVERIFY(is<AuthLoading>(e.states.front()));
        QVERIFY(std::get<AuthAuthenticated>(e.states.back()).user.isSecretary());
    }

    void wrongPasswordShowsTheServersMessage() {
        Env e(dev.apiBase());
        e.controller.add(AuthLoginRequested{u"07700000001"_s, u"wrong-password"_s, std::nullopt});
        QVERIFY(test::waitUntil([&] { return e.settled(); }));
        // std::get throws if the newest state is of another type, so a sign-in that wrongly
        // succeeds fails the test here.
        const auto &error = std::get<AuthError>(e.states.back());
        QVERIFY(!error.message.isEmpty());
        QVERIFY(!error.message.contains(u"HTTP"_s));
        QVERIFY(!*test::await(e.repo.isLoggedIn()).value);
    }

    void loginWithServerDownGivesTheConnectionText() {
        Env e(test::refusedApiBase());
        e.controller.add(AuthLoginRequested{u"07700000001"_s, u"doctor123"_s, std::nullopt});
        QVERIFY(test::waitUntil([&] { return e.settled(); }));
        QCOMPARE(std::get<AuthError>(e.states.back()).message,
                 u"تعذر الاتصال بالخادم. تحقق من الشبكة أو من عنوان الـ API في الإعدادات."_s);
    }

    // Whatever a broken server or proxy answers, sign-in ends in an error state with a readable text.
    void badAnswersEndInAnError_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected"); // empty: any non-empty text
        QTest::newRow("html 502") << u"html"_s << QString();
        QTest::newRow("non-json 200") << u"text200"_s << u"استجابة الخادم ليست بصيغة JSON متوقعة."_s;
        QTest::newRow("data is a list")
            << u"datalist"_s << u"استجابة تسجيل الدخول ناقصة (لا يوجد حقل data)."_s;
        QTest::newRow("wrong types") << u"types"_s << u"الخادم لم يُرجع رمز الجلسة أو بيانات المستخدم."_s;
        QTest::newRow("10 MB body") << u"big"_s << u"الخادم لم يُرجع رمز الجلسة أو بيانات المستخدم."_s;
        QTest::newRow("dropped")
            << u"drop"_s << u"تعذر الاتصال بالخادم. تحقق من الشبكة أو من عنوان الـ API في الإعدادات."_s;
    }
    void badAnswersEndInAnError() {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        const QString path = u"/api/v1/auth/login"_s;
        // The fault is armed before the request goes out. The credentials used below are valid
        // ones, so the error can come from the fault alone; a fault name that matches no branch
        // arms nothing, sign-in succeeds, and the check for AuthError fails.
        if (fault == u"html"_s)
            dev.failNextRaw(path, 1, 502, "<html><body><h1>502 Bad Gateway</h1></body></html>",
                            u"text/html"_s);
        else if (fault == u"text200"_s)
            dev.failNextRaw(path, 1, 200, "OK", u"text/plain"_s);
        else if (fault == u"datalist"_s)
            dev.failNext(path, 1, 200, Json::parse(R"({"success":true,"data":[{"token":"t"}]})"));
        else if (fault == u"types"_s)
            dev.failNext(path, 1, 200,
                         Json::parse(R"({"success":"yes","data":{"token":false,"user":"doctor"}})"));
        else if (fault == u"big"_s)
            dev.bigNext(path, 10 * 1024 * 1024);
        else if (fault == u"drop"_s)
            dev.dropNext(path, 5, false);
        Env e(dev.apiBase());
        e.controller.add(AuthLoginRequested{u"07700000001"_s, u"doctor123"_s, std::nullopt});
        QVERIFY(test::waitUntil([&] { return e.settled(); }, 20000));
        // get_if gives null for another state, so the next line reports an ordinary test failure
        // instead of an exception.
        const auto *error = std::get_if<AuthError>(&e.states.back());
        QVERIFY(error);
        if (expected.isEmpty())
            QVERIFY(!error->message.trimmed().isEmpty());
        else
            QCOMPARE(error->message, expected);
        QVERIFY(!*test::await(e.repo.isLoggedIn()).value);
    }

    void errorRules_data() {
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("422 message untrimmed")
            << FailureKind::badResponse << u"x"_s << 422 << std::string(R"({"message":" بيانات خاطئة "})")
            << u" بيانات خاطئة "_s;
        // The ellipsis counts towards the limit: 5000 letters shrink to kServerTextMaxCodePoints -
        // 1 of them plus "…".
        QTest::newRow("huge message cut")
            << FailureKind::badResponse << u"x"_s << 422 << Json{{"message", std::string(5000, 'm')}}.dump()
            << u"m"_s.repeated(kServerTextMaxCodePoints - 1) + u"…"_s;
        QTest::newRow("empty message kept")
            << FailureKind::badResponse << u"x"_s << 422 << std::string(R"({"message":""})") << QString();
        // The body has no message, so the failure's own text is used, and unlike a server message
        // it is trimmed: " status text " becomes "status text". The phone entry under errors plays
        // no part.
        QTest::newRow("errors not consulted")
            << FailureKind::badResponse << u" status text "_s << 422
            << std::string(R"({"errors":{"phone":["x"]}})") << u"status text"_s;
        // A connection that never came about gets the fixed text and "t" is dropped, while the
        // receive time-out below keeps its own text.
        QTest::newRow("connect time-out")
            << FailureKind::connectionTimeout << u"t"_s << -1 << std::string()
            << u"تعذر الاتصال بالخادم. تحقق من الشبكة أو من عنوان الـ API في الإعدادات."_s;
        QTest::newRow("receive time-out uses text")
            << FailureKind::receiveTimeout << u"took too long"_s << -1 << std::string() << u"took too long"_s;
        QTest::newRow("unknown without text") << FailureKind::unknown << u"<none>"_s << -1 << std::string()
                                              << u"حدث خطأ في الاتصال، حاول مجدداً"_s;
        QTest::newRow("blank text") << FailureKind::cancelled << u"  "_s << -1 << std::string()
                                    << u"حدث خطأ في الاتصال، حاول مجدداً"_s;
    }
    void errorRules() {
        QFETCH(FailureKind, kind);
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(std::string, body);
        QFETCH(QString, expected);
        std::optional<QString> m = message == u"<none>"_s ? std::nullopt : std::optional<QString>(message);
        std::optional<ApiResponse> r;
        // Status -1 means that no response arrived, so the empty bodies of those rows are never
        // parsed. With a positive status an empty body would become a null Json, since parsing
        // empty text fails.
        if (status > 0)
            r = ApiResponse{status, body.empty() ? Json() : Json::parse(body)};
        const ServerCallFailure f(kind, m, r);
        QCOMPARE(authErrorMessage(&f), expected);
    }

    void nonServerFailureGivesTheGenericText() {
        const std::runtime_error other("boom");
        QCOMPARE(authErrorMessage(&other), u"حدث خطأ، حاول مجدداً"_s);
    }

    void logoutWithServerDownStillSignsOut() {
        Env e(test::refusedApiBase());
        QVERIFY(!test::awaitVoid(e.t.storage->saveToken(u"t"_s)));
        // A preference is stored beside the token to show that signing out erases settings as
        // well, even though the server cannot be told.
        QVERIFY(!test::awaitVoid(e.t.storage->setDesktopPreferredIraqiVoice(u"male"_s)));
        e.controller.add(AuthLogoutRequested{});
        QVERIFY(test::waitUntil([&] { return e.settled(); }));
        QVERIFY(is<AuthUnauthenticated>(e.states.back()));
        QVERIFY(!e.t.storage->getDesktopPreferredIraqiVoice());
        QVERIFY(!*test::await(e.repo.isLoggedIn()).value);
    }

    void statesCompareByTypeAndFields() {
        UserModel a;
        a.id = 1;
        UserModel b = a;
        QVERIFY(AuthState(AuthAuthenticated{a}) == AuthState(AuthAuthenticated{b}));
        b.name = u"x"_s;
        QVERIFY(!(AuthState(AuthAuthenticated{a}) == AuthState(AuthAuthenticated{b})));
        QVERIFY(AuthState(AuthError{u"m"_s}) == AuthState(AuthError{u"m"_s}));
        // Neither state has fields to differ in, so the type held by the variant must decide by
        // itself.
        QVERIFY(!(AuthState(AuthChecking{}) == AuthState(AuthLoading{})));
    }
};

QTEST_GUILESS_MAIN(TstAuthController)
#include "tst_auth_controller.moc"
