// The registration's rules and its road without widgets: password generation and strength, quick
// choices, age, validation, the "no server reached" decision, and the three roads (server, offline,
// connection refused) with the press's idempotency key becoming the outbox row id.
#include "core/network/server_call_failure.h"
#include "features/doctor_desktop/repository/desktop_patient_registration.h"
#include "patients_test_env.h"

#include <QSet>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// The failure as `attempt` describes it when `error` is thrown.
template <class E> TaskFailure failureOf(const E &error) {
    // The lambda takes the error by value, so the coroutine frame holds its own copy and the throw
    // doesn't depend on the caller's reference staying alive.
    auto thrower = [](E e) -> QCoro::Task<void> {
        throw e;
        // Never reached, but needed: this keyword makes the lambda a coroutine. Without it the
        // throw would escape at the call itself, before `attempt` had a task to wrap.
        co_return;
    };
    // waitFor runs an event loop until the wrapped task ends. `attempt` turns the throw into an
    // outcome that carries a failure, and the dereference below relies on that, as the thrower
    // cannot succeed.
    auto out = QCoro::waitFor(attempt(thrower(error)));
    return *out.failure;
}

// A registration with name, phone and password filled in, built by the repository's own body
// builder so the tests submit the same shape of JSON as that builder gives.
Json body(const QString &name, const QString &phone) {
    CreatePatientFields f;
    f.name = name;
    f.phone = phone;
    f.password = u"Secret12"_s;
    return DoctorPatientsRepository::buildCreatePatientBody(f);
}

// Looks at both pending and failed rows, so a registration is found whichever of the two states it
// is in. A failed read comes back as an empty list, which the caller's row count then reports.
std::vector<Json> outboxRows(test::PatientsEnv &env) {
    QStringList statuses;
    statuses << u"pending"_s << u"failed"_s;
    auto out = test::await(env.outbox->listRowsByTypeAndStatuses(u"create_patient"_s, statuses));
    return out.value.value_or(std::vector<Json>{});
}

} // namespace

class TestPatientRegistration : public QObject {
    Q_OBJECT
  private slots:
    // The rows step the score up one cause at a time: six lower case letters give 1, ten give 2,
    // so length alone earns points, and adding "!" to "Abcdefg1" moves 3 to 4. Scores 0 and 1 have
    // their own labels, and "abc" shares score 0 with the empty password.
    void passwordStrength_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("label");
        QTest::newRow("empty") << QString() << 0 << u"فارغ"_s;
        QTest::newRow("short lower case") << u"abc"_s << 0 << u"فارغ"_s;
        QTest::newRow("six lower case") << u"abcdef"_s << 1 << u"ضعيفة جداً"_s;
        QTest::newRow("ten lower case") << u"abcdefghij"_s << 2 << u"ضعيفة"_s;
        QTest::newRow("eight, upper and digit") << u"Abcdefg1"_s << 3 << u"متوسطة"_s;
        QTest::newRow("plus punctuation") << u"Abcdefg1!"_s << 4 << u"قوية"_s;
        QTest::newRow("capped at four") << u"Abcdefghij1?"_s << 4 << u"قوية"_s;
        // QChar::isDigit() accepts this Arabic-Indic digit, so a rule built on it would raise the
        // score. The row keeps the password at 1, the same as six plain lower case letters.
        QTest::newRow("arabic digits are not digits") << u"abcdef٣"_s << 1 << u"ضعيفة جداً"_s;
        // Five characters score 1 here although three lower case letters score 0. The quotation
        // mark has to be counted as punctuation for that.
        QTest::newRow("quote counts") << u"ab\"cd"_s << 1 << u"ضعيفة جداً"_s;
    }
    void passwordStrength() {
        QFETCH(QString, password);
        QFETCH(int, score);
        QFETCH(QString, label);
        QCOMPARE(DesktopPatientRegistration::passwordStrength(password), score);
        // The label is looked up from the expected score, not from the computed one, so a wrong
        // score and a wrong label are reported independently.
        QCOMPARE(DesktopPatientRegistration::passwordStrengthLabel(score), label);
    }

    void generatedPasswords() {
        QCOMPARE(DesktopPatientRegistration::kPasswordAlphabet.size(), 57);
        QSet<QChar> alphabet;
        for (QChar c : DesktopPatientRegistration::kPasswordAlphabet)
            alphabet.insert(c);
        // The set drops repeats, so an equal size proves that the 57 characters are distinct. A
        // repeated character would be drawn more often than the others.
        QCOMPARE(alphabet.size(), 57);
        // These are easily misread when a password is copied by hand or read aloud: O, o and 0 for
        // one another, l and 1 likewise.
        for (QChar banned : {u'O', u'l', u'o', u'0', u'1'})
            QVERIFY(!alphabet.contains(banned));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString p = DesktopPatientRegistration::newPassword();
            QCOMPARE(p.size(), 10);
            for (QChar c : p)
                QVERIFY(alphabet.contains(c));
            seen.insert(p);
        }
        // With 57 characters in 10 places there are about 3.6e17 passwords, so a repeat among 200
        // is practically impossible by chance. A failure here points to the generator, for example
        // one seeded again on each call.
        QCOMPARE(seen.size(), 200);
    }

    void quickChoices() {
        QString text;
        // Starting from no text, the first choice is added without a separator. The second is
        // joined with the Arabic comma and a space, and toggling the first again removes it
        // together with its separator.
        text = DesktopPatientRegistration::toggleQuickChoice(text, u"السكري"_s);
        QCOMPARE(text, u"السكري"_s);
        text = DesktopPatientRegistration::toggleQuickChoice(text, u"الربو"_s);
        QCOMPARE(text, u"السكري، الربو"_s);
        text = DesktopPatientRegistration::toggleQuickChoice(text, u"السكري"_s);
        QCOMPARE(text, u"الربو"_s);
        // The Latin comma between the two remaining entries stays as typed. Splitting at both
        // kinds of comma and joining again with the Arabic one would rewrite the user's text.
        QCOMPARE(DesktopPatientRegistration::toggleQuickChoice(u"السكري، الربو,القلب"_s, u"السكري"_s),
                 u"الربو,القلب"_s);
        // Removing the middle entry must leave one separator between its neighbours, not two.
        QCOMPARE(DesktopPatientRegistration::toggleQuickChoice(u"السكري، الربو، القلب"_s, u"الربو"_s),
                 u"السكري، القلب"_s);
        QCOMPARE(DesktopPatientRegistration::toggleQuickChoice(u"الربو"_s, u"الربو"_s), QString());
        // Text typed by hand is trimmed before the choice is joined on, so no stray spaces end up
        // before the comma.
        QCOMPARE(DesktopPatientRegistration::toggleQuickChoice(u"  غبار  "_s, u"جلوتين"_s),
                 u"غبار، جلوتين"_s);
    }

    // Ages are taken on 15 June 2024. Born on 16 June 1990, the difference in years is 34, less
    // one because the birthday is still a day away, which gives 33. On the birthday itself the new
    // age already counts.
    void age_data() {
        QTest::addColumn<QDate>("birth");
        QTest::addColumn<int>("age");
        QTest::newRow("birthday passed") << QDate(1990, 3, 1) << 34;
        QTest::newRow("birthday today") << QDate(1990, 6, 15) << 34;
        QTest::newRow("birthday tomorrow") << QDate(1990, 6, 16) << 33;
        QTest::newRow("later month") << QDate(2000, 12, 1) << 23;
    }
    void age() {
        QFETCH(QDate, birth);
        QFETCH(int, age);
        // The reference day is passed in, so the result doesn't change with the date on which the
        // test runs.
        QCOMPARE(DesktopPatientRegistration::ageOn(birth, QDate(2024, 6, 15)), age);
    }

    void likelyOfflineErrors_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("offline");
        QTest::newRow("connection error") << int(FailureKind::connectionError) << QString() << 0 << true;
        QTest::newRow("receive time-out") << int(FailureKind::receiveTimeout) << u"x"_s << 0 << true;
        QTest::newRow("send time-out") << int(FailureKind::sendTimeout) << QString() << 0 << true;
        // For the unknown kind the message decides: a failed host lookup counts as offline, while
        // the reset connection in the next row does not.
        QTest::newRow("unknown with lookup failure")
            << int(FailureKind::unknown) << u"Failed host lookup: x"_s << 0 << true;
        QTest::newRow("unknown other") << int(FailureKind::unknown) << u"Connection reset"_s << 0 << false;
        QTest::newRow("422") << int(FailureKind::badResponse) << u"status code of 422"_s << 422 << false;
    }
    void likelyOfflineErrors() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(bool, offline);
        std::optional<ApiResponse> response;
        // Status 0 in the table means that no response came, so the optional stays empty. Only the
        // 422 row builds a response.
        if (status)
            response = ApiResponse{status, nullptr};
        const ServerCallFailure failure(static_cast<FailureKind>(kind),
                                        message.isEmpty() ? std::nullopt : std::optional<QString>(message),
                                        response);
        QCOMPARE(DesktopPatientRegistration::isLikelyOfflineError(failureOf(failure)), offline);
        // A plain AppException is judged by its text alone, and mentioning the network is not
        // enough. These two checks don't use the row's data and simply run again with each row.
        QVERIFY(
            !DesktopPatientRegistration::isLikelyOfflineError(failureOf(AppException(u"network is down"_s))));
        QVERIFY(DesktopPatientRegistration::isLikelyOfflineError(
            failureOf(AppException(u"Network is unreachable"_s))));
    }

    void validation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QStringList>("errors"); // name, phone, email lines; empty when valid
        QTest::newRow("valid") << u"كرار"_s << u"07712345678"_s << QString() << QStringList{{}, {}, {}};
        QTest::newRow("blank name") << u"   "_s << u"07712345678"_s << QString()
                                    << QStringList{u"الاسم مطلوب"_s, {}, {}};
        // Ten characters as typed but seven once trimmed, so the spaces must not help the number
        // reach the required length.
        QTest::newRow("short phone after trimming")
            << u"كرار"_s << u"  0771234 "_s << QString() << QStringList{{}, u"أدخل رقماً صحيحاً"_s, {}};
        QTest::newRow("e-mail without @")
            << u"كرار"_s << u"07712345678"_s << u"a.b"_s << QStringList{{}, {}, u"بريد غير صالح"_s};
        QTest::newRow("blank e-mail is fine")
            << u"كرار"_s << u"07712345678"_s << u"  "_s << QStringList{{}, {}, {}};
    }
    void validation() {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QString, email);
        QFETCH(QStringList, errors);
        const DesktopRegistrationErrors got = DesktopPatientRegistration::validate(name, phone, email);
        // A missing error is read as an empty string, which is how the table writes "no error on
        // this line".
        QCOMPARE(got.name.value_or(QString()), errors[0]);
        QCOMPARE(got.phone.value_or(QString()), errors[1]);
        QCOMPARE(got.email.value_or(QString()), errors[2]);
        // ok() must agree with the three lines: true when all are empty, false as soon as one
        // carries a text.
        QCOMPARE(got.ok(), errors == QStringList({{}, {}, {}}));
    }

    void queuedRoadsKeepThePressKey_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("road");
        QTest::newRow("offline") << false << int(DesktopRegistrationOutcome::Road::queuedOffline);
        // Here the status says online, so the request is tried and refused first. The offline row
        // reaches the queue without that attempt, and the road value tells the two apart.
        QTest::newRow("connection refused")
            << true << int(DesktopRegistrationOutcome::Road::queuedAfterConnectionFailure);
    }
    // Both queued roads store the row under the press's key and put it into today's queue snapshot.
    void queuedRoadsKeepThePressKey() {
        QFETCH(bool, online);
        QFETCH(int, road);
        test::PatientsEnv env; // the server address refuses connections
        env.setOnline(online);
        // The pair 17 and true has to match the one given to queueTodayKey below, since the
        // snapshot is looked up under a key built from both.
        const DesktopPatientRegistration registration(*env.repository, *env.status, 17, true);
        const IdempotencyKey key = IdempotencyKey::create();
        const auto outcome = QCoro::waitFor(registration.submit(body(u"كرار"_s, u"07712345678"_s), key));
        QCOMPARE(int(outcome.road), road);
        QVERIFY(!outcome.message.isEmpty());
        const auto rows = outboxRows(env);
        QCOMPARE(rows.size(), std::size_t(1));
        // The row id equals the key made for the press, so the queued copy and the first attempt
        // can be recognised as one registration.
        QCOMPARE(jsonText(rows[0], "id"), key.text());
        const auto snapshot =
            test::await(env.snapshots->get(DesktopOfflineSnapshotStore::queueTodayKey(17, true)));
        // Two levels are checked: the outer value says that the read succeeded, the inner one that
        // a snapshot is stored under this key.
        QVERIFY(snapshot.value && *snapshot.value);
        QVERIFY((*snapshot.value)->contains(key.text()));
    }

    // The registration is gone before the outbox answers (its page was left): the road still ends
    // with what it had copied before its first wait.
    void registrationGoneDuringTheWait() {
        // Declared before the environment that receives its address, so it is destroyed after it.
        test::GatedSecureStore keychain;
        test::PatientsEnv env({}, &keychain);
        env.setOnline(false);
        auto registration =
            std::make_unique<DesktopPatientRegistration>(*env.repository, *env.status, 23, false);
        auto task = registration->submit(body(u"نور"_s, u"07903333333"_s), IdempotencyKey::create());
        // One waiting keychain call proves that submit() has started and is suspended. Destroying
        // the registration earlier or later would not exercise the wait.
        QVERIFY(test::waitUntil([&] { return keychain.waiting() == 1; }));
        // From here the coroutine's `this` points to a destroyed object. Whatever the road still
        // needs, such as the 23 and false of the snapshot key, must already be in its own frame.
        registration.reset();
        keychain.open();
        const auto outcome = test::await(std::move(task));
        QVERIFY(outcome.ok());
        QCOMPARE(int(outcome.value->road), int(DesktopRegistrationOutcome::Road::queuedOffline));
        const auto snapshot =
            test::await(env.snapshots->get(DesktopOfflineSnapshotStore::queueTodayKey(23, false)));
        QVERIFY(snapshot.value && *snapshot.value);
    }
};

// No widgets are used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestPatientRegistration)
#include "tst_patient_registration.moc"
