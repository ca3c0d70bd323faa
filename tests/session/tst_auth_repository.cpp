// Sign-in and session reading against the simulator, including the malformed answers a broken
// server or proxy may give.
#include "core/network/api_client.h"
#include "core/network/server_error_messages.h"
#include "features/auth/auth_controller.h"
#include "features/auth/auth_repository.h"
#include "support/devserver_fixture.h"
#include "support/test_doubles.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(std::string)

class TstAuthRepository : public QObject {
    Q_OBJECT
    test::DevServer dev;

    // Leaves out the controller, so tests await the repository's results directly and see its
    // errors before they become states. The storage comes first because the client and the
    // repository are both built from it.
    struct Env {
        test::TempStorage t;
        ApiClient api;
        AuthRepository repo;
        explicit Env(const QString &base) : api(*t.storage, base), repo(api, *t.storage) {}
    };

  private slots:
    void init() { dev.reset(); }

    void loginStoresTokenThenRole() {
        Env e(dev.apiBase());
        auto out = test::await(e.repo.login(u"07700000001"_s, u"doctor123"_s, std::nullopt));
        QVERIFY(out.ok());
        QCOMPARE(out.value->role, u"doctor"_s);
        QVERIFY(out.value->doctor);
        QVERIFY(!out.value->doctor->clinicName.isEmpty());
        QVERIFY(*test::await(e.repo.isLoggedIn()).value);
        // The file is read straight from disk below, so pending settings have to be written out
        // first; otherwise the role might still be in memory alone.
        e.t.storage->flush();
        QFile f(e.t.settingsPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("doctor"));
        const Json sent = dev.log().back()["body"];
        QCOMPARE(sent.size(), size_t(2)); // no fcm_token without a push token
        QCOMPARE(sent.begin().key(), std::string("phone"));
    }

    void pushTokenIsSentWhenGiven() {
        Env e(dev.apiBase());
        QVERIFY(test::await(e.repo.login(u"07700000001"_s, u"doctor123"_s, u"push-1"_s)).ok());
        // The simulator masks credentials in its log; the key's presence is what matters here.
        QVERIFY(dev.log().back()["body"].contains("fcm_token"));
    }

    void malformedAnswers_data() {
        // Bodies are kept as JSON text and parsed when the fault is queued, so each one must be
        // valid JSON: the text body is "ok" with its quotes.
        QTest::addColumn<std::string>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an object")
            << std::string(R"([1,2])") << u"استجابة الخادم ليست بصيغة JSON متوقعة."_s;
        QTest::newRow("text body") << std::string(R"("ok")") << u"استجابة الخادم ليست بصيغة JSON متوقعة."_s;
        QTest::newRow("success false no message")
            << std::string(R"({"success":false})") << u"فشل تسجيل الدخول"_s;
        QTest::newRow("success false with message")
            << std::string(R"({"success":false,"message":"موقوف"})") << u"موقوف"_s;
        QTest::newRow("success false with a huge message")
            << Json{{"success", false}, {"message", std::string(5000, 'm')}}.dump()
            << u"m"_s.repeated(kServerTextMaxCodePoints - 1) + u"…"_s;
        QTest::newRow("data missing")
            << std::string(R"({"success":true})") << u"استجابة تسجيل الدخول ناقصة (لا يوجد حقل data)."_s;
        QTest::newRow("data is a list") << std::string(R"({"success":true,"data":[]})")
                                        << u"استجابة تسجيل الدخول ناقصة (لا يوجد حقل data)."_s;
        // This row and the two below leave out success, which is not taken as a refusal. Each
        // spoils one of the two required parts: here the token is good and the user is not, below
        // it is the other way round.
        QTest::newRow("user is a list") << std::string(R"({"data":{"token":"abc","user":[]}})")
                                        << u"الخادم لم يُرجع رمز الجلسة أو بيانات المستخدم."_s;
        QTest::newRow("empty token") << std::string(R"({"data":{"token":"","user":{"id":1}}})")
                                     << u"الخادم لم يُرجع رمز الجلسة أو بيانات المستخدم."_s;
        QTest::newRow("null token") << std::string(R"({"data":{"token":null,"user":{"id":1}}})")
                                    << u"الخادم لم يُرجع رمز الجلسة أو بيانات المستخدم."_s;
    }
    void malformedAnswers() {
        QFETCH(std::string, body);
        QFETCH(QString, message);
        Env e(dev.apiBase());
        // Status 200 makes the repository judge the content; an error status would take the path
        // of a failed call instead of raising an AppException.
        dev.failNext(u"/api/v1/auth/login"_s, 1, 200, Json::parse(body));
        auto out = test::await(e.repo.login(u"07700000001"_s, u"doctor123"_s, std::nullopt));
        auto error = test::errorAs<AppException>(out.error);
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        // toString() carries the "Exception: " prefix, while the text meant for the user, checked
        // on the next line, must come without it.
        QCOMPARE(error->toString(), u"Exception: "_s + message);
        QCOMPARE(authErrorMessage(&*error), message);
        QVERIFY(!*test::await(e.repo.isLoggedIn()).value); // nothing stored
    }

    void numericTokenIsTakenInTextForm() {
        Env e(dev.apiBase());
        // The token is a JSON number here, and 12345 has to be stored as the text "12345" rather
        // than refused like the null token above.
        dev.failNext(u"/api/v1/auth/login"_s, 1, 200,
                     Json::parse(R"({"data":{"token":12345,"user":{"id":1,"role":"secretary"}}})"));
        auto out = test::await(e.repo.login(u"07700000001"_s, u"x"_s, std::nullopt));
        QVERIFY(out.ok());
        QCOMPARE(test::await(e.t.storage->getToken()).value->value_or(QString()), u"12345"_s);
    }

    void getMeReadsDataOrGivesAbsent() {
        Env e(dev.apiBase());
        QVERIFY(test::await(e.repo.login(u"07700000002"_s, u"secret123"_s, std::nullopt)).ok());
        auto me = test::await(e.repo.getMe());
        QVERIFY(me.ok() && me.value->has_value());
        QVERIFY((*me.value)->isSecretary());
        // A list where the user should be is no error for getMe(): the call is ok and its optional
        // is empty. Callers must therefore test both levels before reading the user.
        dev.failNext(u"/api/v1/auth/me"_s, 1, 200, Json::parse(R"({"data":[1]})"));
        me = test::await(e.repo.getMe());
        QVERIFY(me.ok() && !me.value->has_value());
    }

    void logoutErasesEverythingEvenWhenTheServerIsGone() {
        Env e(test::refusedApiBase());
        QVERIFY(!test::awaitVoid(e.t.storage->saveToken(u"t"_s)));
        // The assistant counts as enabled when nothing is stored, so switching it off first makes
        // the last check meaningful: it reads true again because the stored value was erased.
        QVERIFY(!test::awaitVoid(e.t.storage->setDesktopVoiceAssistantEnabled(false)));
        QVERIFY(!test::awaitVoid(e.repo.logout()));
        QVERIFY(!*test::await(e.repo.isLoggedIn()).value);
        QVERIFY(e.t.storage->isDesktopVoiceAssistantEnabled());
    }

    void updateProfileBody() {
        Env e(dev.apiBase());
        QVERIFY(test::await(e.repo.login(u"07700000002"_s, u"secret123"_s, std::nullopt)).ok());
        QVERIFY(!test::awaitVoid(e.repo.updateProfile(u"  زينب حسن "_s, u" 07700000002 "_s, u"   "_s)));
        const Json body = dev.log().back()["body"];
        // Name and phone are trimmed, and an email of blanks is sent as null instead of an empty
        // text. Comparing the whole text also fixes the field order, which is not alphabetical.
        QCOMPARE(toJsonText(body), u"{\"name\":\"زينب حسن\",\"phone\":\"07700000002\",\"email\":null}"_s);
    }

    void changePasswordSendsTextsUntrimmed() {
        Env e(dev.apiBase());
        QVERIFY(test::await(e.repo.login(u"07700000002"_s, u"secret123"_s, std::nullopt)).ok());
        auto error = test::awaitVoid(e.repo.changePassword(u"wrong"_s, u" newpass1"_s, u" newpass1"_s));
        QVERIFY(test::errorAs<ServerCallFailure>(error)); // 422 reaches the caller
        const Json body = dev.log().back()["body"];
        std::vector<std::string> keys;
        // Explicit iterators are used because a range loop would give the values without their
        // keys. The comparison below covers the order of the keys too.
        for (auto it = body.begin(); it != body.end(); ++it)
            keys.push_back(it.key());
        QCOMPARE(keys,
                 (std::vector<std::string>{"current_password", "new_password", "new_password_confirmation"}));
    }
};

QTEST_GUILESS_MAIN(TstAuthRepository)
#include "tst_auth_repository.moc"
