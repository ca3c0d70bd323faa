// The login screen: validation on press, what reaches the sign-in event, keys and the busy button.
#include "core/constants/desktop_theme.h"
#include "core/widgets/progress_button.h"
#include "core/widgets/progress_indicators.h"
#include "features/doctor_desktop/screens/auth/desktop_login_screen.h"
#include "support/auth_test_env.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

class TstLoginScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AuthRegistry> m_registry;
    // Created from the registry's services, so it must be destroyed before them. A screen holds a
    // reference to it, and as a local of its test the screen is gone even earlier.
    std::unique_ptr<AuthController> m_auth;

    // The registry comes first because create() looks up what the controller needs in it. Tests
    // call this themselves, since they need different server addresses.
    void setUpAuth(const QString &apiBase) {
        m_registry = std::make_unique<test::AuthRegistry>(apiBase);
        m_auth = sl().create<AuthController>();
    }

  private slots:
    void initTestCase() { DesktopTheme::apply(*qApp); }
    void cleanup() {
        // The reverse of the order in setUpAuth: the user goes first, then the services it uses.
        m_auth.reset();
        m_registry.reset();
    }

    // The rows sit on both sides of the limits: a phone of 7 characters is refused and one of 8
    // passes, a password of 5 is refused and one of 6 passes. The phone is measured after
    // trimming, the password as it stands.
    void validationOnPress_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("phoneError");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("sentPhone"); // empty: nothing is sent
        QTest::addColumn<QString>("sentPassword");

        const QString noPhone = u"أدخل رقم الهاتف"_s;
        const QString badPhone = u"رقم الهاتف غير صحيح"_s;
        const QString noPassword = u"أدخل كلمة المرور"_s;
        const QString shortPassword = u"كلمة المرور قصيرة"_s;
        QTest::newRow("both empty: both messages at once")
            << u""_s << u""_s << noPhone << noPassword << u""_s << u""_s;
        // Four blanks trim down to nothing, so the message is the one for a missing phone and not
        // the one for a bad phone.
        QTest::newRow("blank phone") << u"    "_s << u"doctor123"_s << noPhone << u""_s << u""_s << u""_s;
        QTest::newRow("7-character phone")
            << u"0770000"_s << u"doctor123"_s << badPhone << u""_s << u""_s << u""_s;
        QTest::newRow("7 characters once trimmed")
            << u"  0770000  "_s << u"doctor123"_s << badPhone << u""_s << u""_s << u""_s;
        QTest::newRow("8-character phone passes")
            << u"07700000"_s << u"doctor123"_s << u""_s << u""_s << u"07700000"_s << u"doctor123"_s;
        QTest::newRow("5-character password")
            << u"07700000001"_s << u"12345"_s << u""_s << shortPassword << u""_s << u""_s;
        // Blanks count as characters in a password, so six of them reach the limit and are sent
        // unchanged.
        QTest::newRow("six blanks pass as a password")
            << u"07700000001"_s << u"      "_s << u""_s << u""_s << u"07700000001"_s << u"      "_s;
        QTest::newRow("phone trimmed, password as typed") << u"  07700000001 "_s << u" doctor 123 "_s << u""_s
                                                          << u""_s << u"07700000001"_s << u" doctor 123 "_s;
        // One wrong field does not hide the other: both are checked on the same press, each with
        // its own message.
        QTest::newRow("both invalid") << u"0770"_s << u"123"_s << badPhone << shortPassword << u""_s << u""_s;
    }
    void validationOnPress() {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(QString, phoneError);
        QFETCH(QString, passwordError);
        QFETCH(QString, sentPhone);
        QFETCH(QString, sentPassword);
        setUpAuth(test::refusedApiBase());
        DesktopLoginScreen screen(*m_auth);
        screen.resize(1280, 720);
        screen.show();
        QSignalSpy sent(&screen, &DesktopLoginScreen::loginSubmitted);

        // Real key events, so a validator hooked to typing would run here and be caught by the
        // checks that follow.
        QTest::keyClicks(screen.phoneInput(), phone);
        QTest::keyClicks(screen.passwordInput(), password);
        // Nothing is validated while typing.
        QVERIFY(screen.phoneError().isEmpty());
        QVERIFY(screen.passwordError().isEmpty());

        QTest::mouseClick(screen.submitButton(), Qt::LeftButton);
        QCOMPARE(screen.phoneError(), phoneError);
        QCOMPARE(screen.passwordError(), passwordError);
        // The refused rows end here. No signal was sent and the state is still the initial one, so
        // the press did not reach the controller at all.
        if (sentPhone.isEmpty()) {
            QCOMPARE(sent.count(), 0);
            QCOMPARE(m_auth->state(), AuthState(AuthInitial{}));
            return;
        }
        QCOMPARE(sent.count(), 1);
        // The first index picks the emission and the second its argument: the phone at 0, the
        // password at 1.
        QCOMPARE(sent.at(0).at(0).toString(), sentPhone);
        QCOMPARE(sent.at(0).at(1).toString(), sentPassword);
        // The event reached the holder: a sign-in runs (and fails here, no server listens).
        QVERIFY(test::waitUntil([&] { return std::holds_alternative<AuthError>(m_auth->state()); }));
    }

    void enterInAnInputDoesNotSubmit() {
        setUpAuth(test::refusedApiBase());
        DesktopLoginScreen screen(*m_auth);
        screen.show();
        QSignalSpy sent(&screen, &DesktopLoginScreen::loginSubmitted);
        QTest::keyClicks(screen.phoneInput(), u"07700000001"_s);
        QTest::keyClicks(screen.passwordInput(), u"doctor123"_s);
        // Return and the keypad's Enter are separate key codes, so both are tried. The fields are
        // filled with valid values, which means validation cannot be what stops the sign-in.
        QTest::keyClick(screen.phoneInput(), Qt::Key_Return);
        QTest::keyClick(screen.passwordInput(), Qt::Key_Return);
        QTest::keyClick(screen.passwordInput(), Qt::Key_Enter);
        QCOMPARE(sent.count(), 0);
        QCOMPARE(m_auth->state(), AuthState(AuthInitial{}));

        // On the focused button, Enter is a press.
        QTest::keyClick(screen.submitButton(), Qt::Key_Return);
        // Still exactly one, so the three key presses in the fields were not merely delayed.
        QCOMPARE(sent.count(), 1);
    }

    void keyboardOrderIsPhonePasswordButton() {
        setUpAuth(test::refusedApiBase());
        DesktopLoginScreen screen(*m_auth);
        screen.show();
        // Focus exists only in an active window. Without this wait focusWidget() could be null,
        // and the Tab presses would have no target.
        QApplication::setActiveWindow(&screen);
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        screen.phoneInput()->setFocus();
        // Sent to whatever has the focus, so each step starts from where the last one really
        // landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), screen.passwordInput());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), screen.submitButton());
        // Phone numbers are written left to right although the screen itself runs right to left.
        QCOMPARE(screen.phoneInput()->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(screen.passwordInput()->echoMode(), QLineEdit::Password);
    }

    void buttonIsBusyWhileSigningIn() {
        // A server that accepts the connection and never answers keeps the sign-in running.
        QTcpServer silent;
        // Port 0 lets the system pick a free port, so the test cannot clash with another program.
        // The real number is read for the address once listening has begun.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> held;
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left. The sockets are kept so that the test can break them later.
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = silent.nextPendingConnection())
                held << s;
        });
        setUpAuth(u"http://127.0.0.1:%1/api/v1/"_s.arg(silent.serverPort()));
        DesktopLoginScreen screen(*m_auth);
        screen.show();
        QCOMPARE(screen.submitButton()->height(), 46);
        QTest::keyClicks(screen.phoneInput(), u"07700000001"_s);
        QTest::keyClicks(screen.passwordInput(), u"doctor123"_s);
        QTest::mouseClick(screen.submitButton(), Qt::LeftButton);

        // Read straight after the click with no wait, so the controller has to enter the loading
        // state while the click is still being handled.
        QVERIFY(std::holds_alternative<AuthLoading>(m_auth->state()));
        QVERIFY(!screen.submitButton()->isEnabled());
        QVERIFY(screen.submitButton()->isBusy());
        // The caption gives way to the spinner, which is white.
        QVERIFY(screen.submitButton()->text().isEmpty());
        QVERIFY(screen.submitButton()->spinner()->isVisible());
        QCOMPARE(screen.submitButton()->spinner()->color(), QColor(Qt::white));

        // The server goes away: the sign-in fails and the button comes back.
        QVERIFY(test::waitUntil([&] { return !held.isEmpty(); }));
        // Listening stops before the held sockets are cut, so a further connection could not be
        // accepted and keep the sign-in alive. The wait above made sure there is a socket to cut.
        silent.close();
        for (QTcpSocket *s : held)
            s->abort();
        QVERIFY(test::waitUntil([&] { return std::holds_alternative<AuthError>(m_auth->state()); }));
        // The same screen and button are used again here. No root is present to swap in a new
        // screen, so the button itself has to recover.
        QVERIFY(screen.submitButton()->isEnabled());
        QVERIFY(!screen.submitButton()->isBusy());
        QCOMPARE(screen.submitButton()->text(), u"دخول"_s);
    }

    void layoutOfTheTwoHalves() {
        setUpAuth(test::refusedApiBase());
        DesktopLoginScreen screen(*m_auth);
        // A fixed size, because the checks below depend on half the width: 640 of 1280.
        screen.resize(1280, 720);
        screen.show();
        QWidget *branding = screen.findChild<QWidget *>(u"loginBranding"_s);
        QWidget *form = screen.findChild<QWidget *>(u"loginForm"_s);
        // Right to left: the branding half is on the right, the form on the left, 360 wide.
        QCOMPARE(branding->geometry().right(), screen.width() - 1);
        // In a window 1280 wide the branding covers x from 640 to 1279. right() is the last pixel
        // inside the widget, hence the 1 taken off the width above.
        QCOMPARE(branding->width(), screen.width() / 2);
        // The form's own geometry is relative to its parent, so its corner is mapped to the screen
        // before it is compared with the middle.
        QVERIFY(form->mapTo(&screen, QPoint(0, 0)).x() < screen.width() / 2);
        QCOMPARE(form->width(), 360);
        QCOMPARE(screen.findChild<QLabel *>(u"loginLogo"_s)->size(), QSize(88, 88));
        // A label keeps its fixed size even without a picture, so the size alone would not show
        // that the logo was loaded.
        QVERIFY(!screen.findChild<QLabel *>(u"loginLogo"_s)->pixmap().isNull());
        QCOMPARE(screen.findChild<QLabel *>(u"loginBrandTitle"_s)->text(), u"ZAN DOCTOR"_s);
        QCOMPARE(screen.findChild<QLabel *>(u"loginBrandSubtitle"_s)->text(), u"لوحة الطبيب"_s);
        QCOMPARE(screen.findChild<QLabel *>(u"loginHeading"_s)->text(), u"تسجيل الدخول"_s);
        QCOMPARE(screen.findChild<QLabel *>(u"loginLine"_s)->text(), u"الدخول إلى نظام الطبيب على ويندوز"_s);
    }
};

QTEST_MAIN(TstLoginScreen)
#include "tst_login_screen.moc"
