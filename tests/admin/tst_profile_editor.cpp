// The profile page's rules and data flow, without widgets: initials, password strength, validation
// before any request, and saving against the simulator (profile first, then the password).
#include "admin_test_env.h"
#include "features/auth/auth_repository.h"
#include "features/auth/desktop_profile_editor.h"

#include <QTest>

// Lets QTest carry a whole form as one table column, in addColumn and QFETCH. The macro must stay
// at global scope, outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(velmora::DesktopProfileFields)

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// The fallback account for load and userInitials. Its name equals the one the simulator answers
// with, so the name alone can't show which of the two a load returned.
UserModel shellUser() {
    UserModel u;
    u.id = 1;
    u.name = u"د. أحمد الكعبي"_s;
    u.phone = u"07700000001"_s;
    u.role = u"doctor"_s;
    return u;
}

// The order here must match the member order of the struct: the arguments are all strings, so a
// swapped pair would still compile. Omitted arguments are null strings, which leaves the three
// password fields empty for a plain profile save.
DesktopProfileFields fields(const QString &name, const QString &phone, const QString &email = {},
                            const QString &current = {}, const QString &next = {},
                            const QString &confirmation = {}) {
    return DesktopProfileFields{name, phone, email, current, next, confirmation};
}

} // namespace

// QTest runs the private slots as tests, and a slot ending in _data fills the table for its
// namesake, which then runs once per row. The save and load tests construct their AdminEnv before
// asking sl() for the repository, and they expect the starting phone and password again even after
// an earlier test changed them.
class TstProfileEditor : public QObject {
    Q_OBJECT
  private slots:
    void initials_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("loaded"); // "-" for none
        QTest::addColumn<QString>("expected");
        QTest::newRow("one word") << u"أحمد"_s << u"-"_s << u"أ"_s;
        QTest::newRow("three words") << u"زينب حسن علي"_s << u"-"_s << u"زح"_s;
        QTest::newRow("double spaces") << u"  زينب   حسن "_s << u"-"_s << u"زح"_s;
        QTest::newRow("blank field, loaded name") << u"  "_s << u"سارة محمد"_s << u"سم"_s;
        // With no loaded user the shell name is used, and its title counts as a word: "د. أحمد
        // الكعبي" gives د and أ.
        QTest::newRow("blank field, shell name") << QString() << u"-"_s << u"دأ"_s;
        // Both capitals lie outside the basic plane and take two QChars, so taking the first QChar
        // of a word would leave half a character.
        QTest::newRow("whole code points") << u"𝒜lice 𝐁ob"_s << u"-"_s << u"𝒜𝐁"_s;
        // The empty string here is a loaded user with a blank name, unlike "-". Such a user ends
        // the search: the result is the question mark, not the shell's initials.
        QTest::newRow("nothing anywhere") << QString() << QString() << u"؟"_s;
    }
    void initials() {
        QFETCH(QString, loaded);
        std::optional<UserModel> user;
        if (loaded != u"-"_s) {
            user = shellUser();
            user->name = loaded;
        }
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(DesktopProfileEditor::userInitials(field, user, shellUser()), expected);
    }

    // The rows fit a sum of parts: lowercase gives 0.15, a length of 8 adds 0.25 (0.4), a counted
    // symbol 0.15 (0.55), uppercase and digits together 0.3 (0.7). With all of these at 0.85, the
    // length of 12 brings the score to 1.0.
    void strength_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<double>("strength");
        QTest::addColumn<QString>("label");
        QTest::newRow("empty") << QString() << 0.0 << QString();
        QTest::newRow("8 lowercase") << u"abcdefgh"_s << 0.4 << u"متوسطة"_s;
        QTest::newRow("short lowercase") << u"abc"_s << 0.15 << u"ضعيفة"_s;
        // Arabic letters match none of the counted kinds and four characters are too short for the
        // length part, so the score and label equal those of an empty password.
        QTest::newRow("4 Arabic letters") << u"سلام"_s << 0.0 << QString();
        QTest::newRow("12 of every kind") << u"Abcdef12345!"_s << 1.0 << u"قوية جداً"_s;
        QTest::newRow("8 mixed, no symbol") << u"Abcdef12"_s << 0.7 << u"قوية"_s;
        QTest::newRow("dollar counts") << u"abcdefg$"_s << 0.55 << u"متوسطة"_s;
        // The escape is a single backslash, so the password has 8 characters and scores the same
        // 0.4 as lowercase alone.
        QTest::newRow("backslash does not") << u"abcdefg\\"_s << 0.4 << u"متوسطة"_s;
    }
    void strength() {
        QFETCH(QString, password);
        const double s = DesktopProfileEditor::passwordStrength(password);
        QFETCH(double, strength);
        // Decimal parts such as 0.15 have no exact binary form, so the sum is compared with a
        // tolerance far below the smallest step.
        QVERIFY2(qAbs(s - strength) < 1e-9, qPrintable(QString::number(s)));
        QFETCH(QString, label);
        // The label is taken from the computed score, not the table's, so the label bands have to
        // hold despite rounding.
        QCOMPARE(DesktopProfileEditor::passwordStrengthLabel(s), label);
    }

    // The rows follow the order of the rules: required fields, all three passwords, length, then
    // confirmation. The short phone "0770" passes, which lets the password rules be reached.
    void validationSendsNothing_data() {
        QTest::addColumn<DesktopProfileFields>("input");
        QTest::addColumn<QString>("notice");
        QTest::newRow("phone empty") << fields(u"أحمد"_s, u"  "_s) << u"الاسم ورقم الهاتف مطلوبان."_s;
        QTest::newRow("only current password")
            << fields(u"أحمد"_s, u"0770"_s, {}, u"x"_s) << u"أكمل حقول كلمة المرور الثلاثة."_s;
        QTest::newRow("7 characters")
            << fields(u"أحمد"_s, u"0770"_s, {}, u"old"_s, u"1234567"_s, u"1234567"_s)
            << u"كلمة المرور الجديدة يجب أن تكون 8 أحرف على الأقل."_s;
        // Eight characters meet the minimum exactly, which leaves the last digit, 8 against 9, as
        // the sole reason for the notice.
        QTest::newRow("confirmation differs")
            << fields(u"أحمد"_s, u"0770"_s, {}, u"old"_s, u"12345678"_s, u"12345679"_s)
            << u"تأكيد كلمة المرور غير مطابق."_s;
        // Spaces are characters of a password: not trimmed away.
        QTest::newRow("spaces only") << fields(u"أحمد"_s, u"0770"_s, {}, u" "_s, u"       "_s, u"       "_s)
                                     << u"كلمة المرور الجديدة يجب أن تكون 8 أحرف على الأقل."_s;
    }
    void validationSendsNothing() {
        QFETCH(DesktopProfileFields, input);
        QFETCH(QString, notice);
        QCOMPARE(DesktopProfileEditor::validate(input).value_or(QString()), notice);
    }

    void savesFieldsThenPassword() {
        test::AdminEnv o;
        DesktopProfileEditor editor(sl().get<AuthRepository>());
        const auto saved =
            test::await(editor.save(fields(u" د. أحمد الجديد "_s, u"07700000099"_s, u"  "_s, u"doctor123"_s,
                                           u" new pass 1 "_s, u" new pass 1 "_s)));
        // Two levels of result: ok() covers the call as a whole, while value->error holds a
        // refusal met during the save.
        QVERIFY(saved.ok());
        QVERIFY2(!saved.value->error, qPrintable(saved.value->error.value_or(QString())));
        QVERIFY(saved.value->profileSaved && saved.value->passwordChanged);

        const QList<Json> puts = o.requests(u"PUT"_s, u"auth/profile"_s);
        QCOMPARE(puts.size(), 1);
        // Name and phone go out trimmed and a blank email becomes null. The comparison is on the
        // dumped text, so key order counts too.
        QCOMPARE(jsonAt(puts.first(), "body").dump(),
                 std::string(R"({"name":"د. أحمد الجديد","phone":"07700000099","email":null})"));
        QVERIFY(!jsonText(puts.first(), "idempotency_key").isEmpty());
        QVERIFY(
            !jsonText(o.requests(u"POST"_s, u"auth/change-password"_s).first(), "idempotency_key").isEmpty());
        // The new password, spaces and all, signs in.
        QVERIFY(!o.server.loginToken(u"07700000099"_s, u" new pass 1 "_s).isEmpty());
    }

    // The profile step has already succeeded when the password is refused, and it isn't rolled
    // back: the new name stays on the server while the old password still signs in.
    void aWrongCurrentPasswordShowsTheServersWordsAndKeepsTheProfile() {
        test::AdminEnv o;
        DesktopProfileEditor editor(sl().get<AuthRepository>());
        const auto saved =
            test::await(editor.save(fields(u"اسم جديد"_s, u"07700000001"_s, u"doc@example.com"_s, u"wrong"_s,
                                           u"newpass123"_s, u"newpass123"_s)));
        QVERIFY(saved.ok());
        QVERIFY(saved.value->profileSaved);
        QVERIFY(!saved.value->passwordChanged);
        QCOMPARE(saved.value->error.value_or(QString()),
                 u"تعذر حفظ التعديلات: كلمة المرور الحالية غير صحيحة"_s);
        const Json accounts = jsonAt(o.server.state(), "accounts");
        QCOMPARE(jsonText(accounts.at(0), "name"), u"اسم جديد"_s);
        QVERIFY(!o.server.loginToken(u"07700000001"_s, u"doctor123"_s).isEmpty());
    }

    // The current password is correct here, so the refused phone is what keeps the password
    // request from being sent.
    void aPhoneInUseStopsBeforeThePassword() {
        test::AdminEnv o;
        DesktopProfileEditor editor(sl().get<AuthRepository>());
        const auto saved = test::await(editor.save(
            fields(u"أحمد"_s, u"07700000002"_s, {}, u"doctor123"_s, u"newpass123"_s, u"newpass123"_s)));
        QVERIFY(saved.ok());
        QVERIFY(!saved.value->profileSaved);
        QCOMPARE(saved.value->error.value_or(QString()), u"تعذر حفظ التعديلات: رقم الهاتف مسجل مسبقاً"_s);
        QVERIFY(o.requests(u"POST"_s, u"auth/change-password"_s).isEmpty());
    }

    void aFailedLoadFallsBackToTheShellUser() {
        test::AdminEnv o;
        // Just one call fails, so the second load below succeeds. The server's "x" doesn't reach
        // the user; the notice is a fixed text.
        o.server.failNext(u"auth/me"_s, 1, 500, Json{{"message", "x"}});
        DesktopProfileEditor editor(sl().get<AuthRepository>());
        const auto loaded = test::await(editor.load(shellUser()));
        QVERIFY(loaded.ok());
        QCOMPARE(loaded.value->user, shellUser());
        QCOMPARE(loaded.value->notice.value_or(QString()),
                 u"تعذر تحميل أحدث بيانات الملف، تم عرض البيانات المحلية."_s);
        const auto again = test::await(editor.load(shellUser()));
        // The missing notice is the proof of a real load, since both accounts carry the same name.
        QVERIFY(!again.value->notice);
        QCOMPARE(again.value->user.name, u"د. أحمد الكعبي"_s);
    }
};

// No widgets are used, so a core application is enough. The moc include after it is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstProfileEditor)
#include "tst_profile_editor.moc"
