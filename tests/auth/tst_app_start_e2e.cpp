// The root against the clinic server simulator: the start roads, sign-in through the login
// screen, the refused patient account and sign-out back to the login screen.
#include "core/constants/desktop_theme.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_button.h"
#include "features/doctor_desktop/app/doctor_desktop_app.h"
#include "features/doctor_desktop/layout/desktop_shell.h"
#include "features/doctor_desktop/layout/desktop_sidebar.h"
#include "features/doctor_desktop/screens/auth/desktop_login_screen.h"
#include "support/auth_test_env.h"
#include "support/devserver_fixture.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// These strings must equal what className() returns, which is the name with its namespace.
// Renaming or moving one of the classes breaks the comparisons at run time, not at compile time.
const QString kSplash = u"velmora::DesktopBootSplash"_s;
const QString kWait = u"velmora::DesktopAuthLoading"_s;
const QString kLogin = u"velmora::DesktopLoginScreen"_s;
const QString kShell = u"velmora::DesktopShell"_s;

// A null widget gives an empty string, so a trail can record an empty content without a crash.
QString classOf(const QWidget *w) {
    return w ? QString::fromLatin1(w->metaObject()->className()) : QString();
}

// An entry without a path counts as an empty one and does not throw. The whole path is compared,
// so a longer path with the same beginning is no match.
bool logHasPath(const Json &log, const std::string &path) {
    for (const Json &entry : log)
        if (entry.value("path", std::string()) == path)
            return true;
    return false;
}

// Records every content the root shows, starting with the current one.
struct ContentTrail {
    QStringList classes;
    // The current content is stored first because no signal will come for it. The lambda keeps a
    // pointer to this object, so it has to stay at its address while the root can still emit.
    explicit ContentTrail(DoctorDesktopApp &root) {
        classes << classOf(root.content());
        QObject::connect(&root, &DoctorDesktopApp::contentChanged, &root,
                         [this](QWidget *w) { classes << classOf(w); });
    }
};

} // namespace

class TstAppStartE2e : public QObject {
    Q_OBJECT

    test::DevServer dev;
    // The root takes no arguments, so the registry must be in place before a root is built. Each
    // root is a local of its test and is gone by the time cleanup() drops the registry.
    std::unique_ptr<test::AuthRegistry> m_registry;

    // Restarts the boot timer with a zero interval instead of waiting out the splash. The timeout
    // fires only once the event loop runs, so the root is still booting when this returns.
    static void endBoot(DoctorDesktopApp &root) { root.bootTimer()->start(0); }

    // Fills the fields directly, without key events, and then presses the button like a user
    // would. The login screen may be replaced as a result, so callers should not rely on the
    // pointer afterwards.
    static void signIn(DesktopLoginScreen *login, const QString &phone, const QString &password) {
        login->phoneInput()->setText(phone);
        login->passwordInput()->setText(password);
        QTest::mouseClick(login->submitButton(), Qt::LeftButton);
    }

    // A root past its splash, on the login screen.
    static DesktopLoginScreen *loginScreenOf(DoctorDesktopApp &root) {
        endBoot(root);
        // A timeout gives null instead of failing here, because QVERIFY can only return from a
        // void function. Callers check the result themselves.
        if (!test::waitUntil([&] { return qobject_cast<DesktopLoginScreen *>(root.content()) != nullptr; }))
            return nullptr;
        return qobject_cast<DesktopLoginScreen *>(root.content());
    }

  private slots:
    void initTestCase() { DesktopTheme::apply(*qApp); }
    void init() {
        dev.reset();
        Dialogs::resetTestHook();
        MessageBar::clearLastShown();
    }
    void cleanup() {
        // Done here as well as in the test, since a failed check returns early and would leave the
        // server hung for the next test.
        dev.setHang(false);
        m_registry.reset();
        Dialogs::resetTestHook();
    }

    // Each row names the whole sequence of contents. All of them pass through the splash and the
    // waiting view, even with no token, and only the last view differs.
    void startRoads_data() {
        QTest::addColumn<QString>("account"); // whose token is stored; empty: none
        QTest::addColumn<QString>("server");  // "up", "hung" or "unreachable"
        QTest::addColumn<QStringList>("trail");
        QTest::newRow("doctor's valid token")
            << u"doctor"_s << u"up"_s << QStringList{kSplash, kWait, kShell};
        QTest::newRow("secretary's valid token")
            << u"secretary"_s << u"up"_s << QStringList{kSplash, kWait, kShell};
        QTest::newRow("no token") << u""_s << u"up"_s << QStringList{kSplash, kWait, kLogin};
        QTest::newRow("token, server hung")
            << u"doctor"_s << u"hung"_s << QStringList{kSplash, kWait, kLogin};
        QTest::newRow("token, server unreachable")
            << u"doctor"_s << u"unreachable"_s << QStringList{kSplash, kWait, kLogin};
    }
    void startRoads() {
        QFETCH(QString, account);
        QFETCH(QString, server);
        QFETCH(QStringList, trail);
        // The two durations are shorter than the 10 s wait further down, so the row with the hung
        // server has time to give up and reach the login screen.
        m_registry = std::make_unique<test::AuthRegistry>(
            server == u"unreachable"_s ? test::refusedApiBase() : dev.apiBase(), 1000ms, 1500ms);
        QString token;
        // The token comes from the live simulator even in the unreachable row, where only the
        // root's address is wrong. This has to happen before the server is made to hang, or the
        // login made here would hang too.
        if (account == u"doctor"_s)
            token = dev.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                   QString::fromLatin1(test::DevServer::doctorPassword));
        else if (account == u"secretary"_s)
            token = dev.loginToken(QString::fromLatin1(test::DevServer::secretaryPhone),
                                   QString::fromLatin1(test::DevServer::secretaryPassword));
        if (!token.isEmpty())
            m_registry->saveToken(token);
        // Drops the login request made just above, so that whatever the log holds later was sent
        // by the root.
        dev.clearLog();
        if (server == u"hung"_s)
            dev.setHang(true);

        DoctorDesktopApp root;
        root.resize(1280, 720);
        root.show();
        // Attached while the splash is still the content, which makes kSplash the first entry of
        // the trail.
        ContentTrail seen(root);
        // The session is verified only once the splash has ended.
        QCoreApplication::processEvents();
        QVERIFY(root.booting());
        QVERIFY(!root.authController());
        // Read only when the server answers. In the unreachable row the root talks to another
        // address, and this log would prove nothing.
        if (server == u"up"_s)
            QVERIFY(!logHasPath(dev.log(), "/api/v1/auth/me"));

        endBoot(root);
        // Waits for the number of contents and leaves their names to the comparison, so a wrong
        // view is reported by its place in the list.
        QVERIFY(test::waitUntil([&] { return seen.classes.size() == trail.size(); }, 10000));
        QCOMPARE(seen.classes, trail);
        dev.setHang(false);

        // The account column doubles as the expected role. The role also decides the sidebar: 9
        // tiles for a doctor, 4 for a secretary.
        if (trail.last() == kShell) {
            auto *shell = qobject_cast<DesktopShell *>(root.content());
            QCOMPARE(shell->user().role, account);
            QCOMPARE(shell->sidebar()->tiles().size(), account == u"doctor"_s ? 9 : 4);
            QVERIFY(logHasPath(dev.log(), "/api/v1/auth/me"));
        }
        if (server == u"up"_s && account.isEmpty())
            QVERIFY(!logHasPath(dev.log(), "/api/v1/auth/me")); // nothing to verify, nothing asked
        // Whatever happened, a stored token is kept for the next start.
        QCOMPARE(m_registry->token().value_or(QString()), token);
        // A start that ends on the login screen does so silently, even when the server hung or
        // refused. Error messages belong to a sign-in the user asked for.
        QVERIFY(!MessageBar::lastShown());
    }

    void signInThroughTheLoginScreen() {
        m_registry = std::make_unique<test::AuthRegistry>(dev.apiBase());
        DoctorDesktopApp root;
        root.resize(1280, 720);
        root.show();
        DesktopLoginScreen *login = loginScreenOf(root);
        QVERIFY(login);
        // Created only after the login screen is up, so the trail starts at kLogin and leaves out
        // the boot.
        ContentTrail seen(root);
        // Blanks around the phone are dropped before it is sent.
        signIn(login, u"  "_s + QString::fromLatin1(test::DevServer::doctorPhone) + u" "_s,
               QString::fromLatin1(test::DevServer::doctorPassword));
        QVERIFY(test::waitUntil([&] { return qobject_cast<DesktopShell *>(root.content()) != nullptr; }));
        QCOMPARE(seen.classes, (QStringList{kLogin, kWait, kShell}));
        QCOMPARE(qobject_cast<DesktopShell *>(root.content())->user().role, u"doctor"_s);
        QVERIFY(!m_registry->token().value_or(QString()).isEmpty());
        // The simulator trims too, so its log (which keeps the phone as received) is the witness.
        std::string sentPhone;
        // The last login request wins. An empty result means that no such request was logged,
        // while <missing> means one arrived without a phone, so a failure tells the two cases
        // apart.
        for (const Json &entry : dev.log())
            if (entry.value("path", std::string()) == "/api/v1/auth/login")
                sentPhone = jsonAt(entry, "body").value("phone", std::string("<missing>"));
        QCOMPARE(QString::fromStdString(sentPhone), QString::fromLatin1(test::DevServer::doctorPhone));
    }

    void wrongPasswordShowsTheServersMessageOnAFreshScreen() {
        m_registry = std::make_unique<test::AuthRegistry>(dev.apiBase());
        DoctorDesktopApp root;
        root.resize(1280, 720);
        root.show();
        // A guarded pointer, because the root replaces this screen when the sign-in fails and the
        // object may be deleted while the test waits.
        QPointer<DesktopLoginScreen> first = loginScreenOf(root);
        QVERIFY(first);
        // The password goes as typed: blanks around it make it wrong.
        signIn(first, QString::fromLatin1(test::DevServer::doctorPhone),
               u" "_s + QString::fromLatin1(test::DevServer::doctorPassword));
        // The state has to be checked before the next line: std::get throws when the variant holds
        // something else.
        QVERIFY(test::waitUntil(
            [&] { return std::holds_alternative<AuthError>(root.authController()->state()); }));
        const QString message = std::get<AuthError>(root.authController()->state()).message;
        QVERIFY(!message.isEmpty());
        QCOMPARE(MessageBar::lastShown()->text, message);
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::error);
        auto *second = qobject_cast<DesktopLoginScreen *>(root.content());
        // If the first screen is already deleted, first.data() is null and any real screen differs
        // from it. If it still lives, the two addresses are compared.
        QVERIFY(second && second != first.data());
        QVERIFY(second->phoneInput()->text().isEmpty());
        QVERIFY(second->passwordInput()->text().isEmpty());
        QVERIFY(!m_registry->token());
    }

    // The credentials are correct, so the server accepts them and the refusal comes from the
    // application. That is why a logout request is expected here, unlike after a wrong password.
    void patientAccountIsRefused() {
        m_registry = std::make_unique<test::AuthRegistry>(dev.apiBase());
        DoctorDesktopApp root;
        root.resize(1280, 720);
        root.show();
        DesktopLoginScreen *login = loginScreenOf(root);
        QVERIFY(login);
        ContentTrail seen(root);
        signIn(login, QString::fromLatin1(test::DevServer::patientPhone),
               QString::fromLatin1(test::DevServer::patientPassword));
        QVERIFY(test::waitUntil([&] { return logHasPath(dev.log(), "/api/v1/auth/logout"); }));
        // A second wait is needed because the server logs the request before the root has dealt
        // with the answer.
        QVERIFY(test::waitUntil(
            [&] { return std::holds_alternative<AuthUnauthenticated>(root.authController()->state()); }));
        // Compares the whole message, not just its text, so a change to its kind or its other
        // fields is caught too.
        QCOMPARE(*MessageBar::lastShown(),
                 (ShownMessage{u"تسجيل الدخول على نسخة ويندوز متاح للطبيب أو السكرتير فقط"_s,
                               MessageKind::error,
                               4000,
                               {}}));
        QVERIFY(root.messageBar()->isShowing());
        // Never the shell; back on a login screen, signed out.
        QVERIFY(!seen.classes.contains(kShell));
        QCOMPARE(classOf(root.content()), kLogin);
        // Passes for a missing token and for an empty one; both mean that nobody is signed in.
        QVERIFY(!m_registry->token().value_or(QString()).size());
    }

    void signOutReturnsToTheLoginScreen() {
        m_registry = std::make_unique<test::AuthRegistry>(dev.apiBase());
        // The token is stored before the root exists, so this test starts in the shell and does
        // not go through the login screen.
        m_registry->saveToken(dev.loginToken(QString::fromLatin1(test::DevServer::secretaryPhone),
                                             QString::fromLatin1(test::DevServer::secretaryPassword)));
        DoctorDesktopApp root;
        root.resize(1280, 720);
        root.show();
        endBoot(root);
        QVERIFY(test::waitUntil([&] { return qobject_cast<DesktopShell *>(root.content()) != nullptr; }));
        // The answer must be queued before the click, since the confirmation is asked while the
        // click is handled and nobody is there to answer it.
        Dialogs::preAnswer({true});
        QTest::mouseClick(qobject_cast<DesktopShell *>(root.content())->signOutButton(), Qt::LeftButton);
        QVERIFY(
            test::waitUntil([&] { return qobject_cast<DesktopLoginScreen *>(root.content()) != nullptr; }));
        // Signing out is not only local: the server is told as well, and the stored token is gone
        // afterwards.
        QVERIFY(logHasPath(dev.log(), "/api/v1/auth/logout"));
        QVERIFY(!m_registry->token().value_or(QString()).size());
    }
};

QTEST_MAIN(TstAppStartE2e)
#include "tst_app_start_e2e.moc"
