// The profile page against the simulator: validation that sends nothing, the server's words on a
// refusal, a hung save that ends at the receive limit with the button usable again, a failed load
// that falls back to the shell's account, and the banner following the fields. Offscreen.
#include "admin_test_env.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_button.h"
#include "features/doctor_desktop/screens/profile/desktop_profile_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// The name differs on purpose from the server's "د. أحمد الكعبي", so the name field shows which
// account filled the page.
UserModel shellUser() {
    UserModel u;
    u.id = 1;
    u.name = u"اسم محلي قديم"_s;
    u.phone = u"07700000001"_s;
    u.role = u"doctor"_s;
    return u;
}

// The name is the label's objectName. A label with that name must exist, because the found pointer
// is used without a check.
QString text(QWidget &root, const QString &name) {
    return root.findChild<QLabel *>(name)->text();
}

ProgressButton *saveButton(QWidget &root) {
    return root.findChild<ProgressButton *>(u"saveProfileButton"_s);
}

} // namespace

// The environment is declared before the screen, so the screen is destroyed first, while the
// server still exists. Loading starts with construction and fills the fields, so the tests wait
// for isLoading() to end before they type or click.
class TstProfileScreen : public QObject {
    Q_OBJECT
  private slots:
    // The last message is static state shared by all tests here. Without this reset, a message
    // left by one test could satisfy the next.
    void init() { MessageBar::clearLastShown(); }

    void loadsTheServersAccountAndTheBannerFollowsTheFields() {
        test::AdminEnv o;
        DesktopProfileScreen screen(shellUser());
        screen.show();
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        QCOMPARE(screen.nameField()->text(), u"د. أحمد الكعبي"_s);
        QVERIFY(!screen.loadNotice());
        QCOMPARE(text(screen, u"profileRole"_s), u"طبيب"_s);
        // The banner is read right after setText with no wait, so it has to follow the field
        // synchronously. Of three words, the first two give the initials.
        screen.nameField()->setText(u"سارة علي حسن"_s);
        QCOMPARE(text(screen, u"profileInitials"_s), u"سع"_s);
        QCOMPARE(text(screen, u"profileBannerName"_s), u"سارة علي حسن"_s);
        screen.newPasswordField()->setText(u"abcdefgh"_s);
        QCOMPARE(text(screen, u"passwordStrength"_s), u"قوة كلمة المرور: متوسطة"_s);
        screen.confirmationField()->setText(u"abcdefgX"_s);
        QCOMPARE(text(screen, u"passwordMatch"_s), u"كلمتا المرور غير متطابقتين"_s);
    }

    void validationSendsNothing() {
        test::AdminEnv o;
        DesktopProfileScreen screen(shellUser());
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        // The page's own load has already been logged, so the log is emptied before the part that
        // must send nothing.
        o.server.clearLog();
        screen.phoneField()->setText(u"  "_s);
        saveButton(screen)->click();
        QCOMPARE(MessageBar::lastShown()->text, u"الاسم ورقم الهاتف مطلوبان."_s);
        // A valid phone again, so the next click gets past the required fields and stops at the
        // incomplete passwords.
        screen.phoneField()->setText(u"07700000001"_s);
        screen.currentPasswordField()->setText(u"doctor123"_s);
        saveButton(screen)->click();
        QCOMPARE(MessageBar::lastShown()->text, u"أكمل حقول كلمة المرور الثلاثة."_s);
        // Runs the event loop for a moment, so that a request queued by either click would reach
        // the log before it is checked.
        QTest::qWait(50);
        QVERIFY(o.server.log().empty());
    }

    // The phone of another account: the server's words at once, the password fields keep their text.
    void aRefusalShowsTheServersWordsAtOnce() {
        test::AdminEnv o;
        DesktopProfileScreen screen(shellUser());
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        screen.phoneField()->setText(u"07700000002"_s);
        screen.currentPasswordField()->setText(u"doctor123"_s);
        screen.newPasswordField()->setText(u"newpass123"_s);
        screen.confirmationField()->setText(u"newpass123"_s);
        saveButton(screen)->click();
        // Checked before the event loop runs again: the click itself must set the saving state and
        // disable the button, which blocks a second submission.
        QVERIFY(screen.isSaving());
        QVERIFY(!saveButton(screen)->isEnabled());
        QVERIFY(test::settled([&] { return !screen.isSaving(); }));
        QCOMPARE(MessageBar::lastShown()->text, u"تعذر حفظ التعديلات: رقم الهاتف مسجل مسبقاً"_s);
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::error);
        // The text stays after a refusal, so the user can correct the phone and save again without
        // retyping the passwords.
        QCOMPARE(screen.newPasswordField()->text(), u"newpass123"_s);
        QVERIFY(saveButton(screen)->isEnabled());
    }

    void aHungSaveEndsAtTheReceiveLimit() {
        // The 1200 ms keep the test short and lie well below the 15000 ms that settled() waits
        // further down.
        test::AdminEnv o(test::AdminEnv::doctor, std::chrono::milliseconds(1200));
        DesktopProfileScreen screen(shellUser());
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        // Hanging starts after the load has finished, otherwise the page would never get as far as
        // saving. The loaded name and phone are valid, so the click does send a request.
        o.server.setHang(true);
        saveButton(screen)->click();
        QVERIFY(test::settled([&] { return !screen.isSaving(); }, 15000));
        // Reset before the checks, because a failing QVERIFY leaves the slot at once and would
        // skip it.
        o.server.setHang(false);
        // Just the prefix is compared; the rest is the wording of the transport failure.
        QVERIFY(MessageBar::lastShown()->text.startsWith(u"تعذر حفظ التعديلات: "_s));
        QVERIFY(saveButton(screen)->isEnabled());
    }

    void aSavedPasswordClearsTheFieldsAndKeepsTheShellsUser() {
        test::AdminEnv o;
        const UserModel user = shellUser();
        DesktopProfileScreen screen(user);
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        // Name and phone are left as loaded, so all three password fields are enough for a valid
        // form.
        screen.currentPasswordField()->setText(u"doctor123"_s);
        screen.newPasswordField()->setText(u"Another#Pass9"_s);
        screen.confirmationField()->setText(u"Another#Pass9"_s);
        saveButton(screen)->click();
        QVERIFY(test::settled([&] { return !screen.isSaving(); }));
        QCOMPARE(MessageBar::lastShown()->text, u"تم حفظ الملف الشخصي بنجاح"_s);
        QVERIFY(screen.newPasswordField()->text().isEmpty());
        // The cleared fields show what the page did; signing in shows that the server took the new
        // password.
        QVERIFY(!o.server.loginToken(u"07700000001"_s, u"Another#Pass9"_s).isEmpty());
    }

    void aFailedLoadShowsTheShellsAccountWithRetry() {
        test::AdminEnv o;
        // One failure is queued, so the retry below gets the real account.
        o.server.failNext(u"auth/me"_s, 1, 503, Json{{"message", "صيانة"}});
        DesktopProfileScreen screen(shellUser());
        screen.show();
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        QCOMPARE(screen.nameField()->text(), u"اسم محلي قديم"_s);
        QCOMPARE(text(screen, u"profileLoadNotice"_s),
                 u"تعذر تحميل أحدث بيانات الملف، تم عرض البيانات المحلية."_s);
        screen.findChild<QToolButton *>(u"profileRetryButton"_s)->click();
        // This wait relies on the click having set isLoading() already; otherwise it would end at
        // once and the notice would still be there.
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        QVERIFY(!screen.loadNotice());
        QCOMPARE(screen.nameField()->text(), u"د. أحمد الكعبي"_s);
    }
};

// Widgets need a full QApplication, so the GUI-less main of the other tests won't do here.
QTEST_MAIN(TstProfileScreen)
#include "tst_profile_screen.moc"
