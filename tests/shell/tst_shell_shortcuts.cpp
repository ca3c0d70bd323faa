// The shell's keyboard: Ctrl+N opens the new-appointment form, F5 makes the screen on show afresh,
// Ctrl+1 … Ctrl+9 pick the sidebar's entries; nothing happens while an in-window dialog is open. Also
// the doctor's notification sender as the quick screen of the "إشعار" action.
#include "core/constants/desktop_theme.h"
#include "core/widgets/modal_layer.h"
#include "features/doctor_desktop/layout/desktop_shell.h"
#include "features/doctor_desktop/screens/actions/desktop_action_screen.h"
#include "features/doctor_desktop/screens/actions/desktop_doctor_notifications_screen.h"
#include "support/auth_test_env.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// A role other than "doctor" gets id 2 and the second name; the role string itself is passed on
// unchanged.
UserModel userWithRole(const QString &role) {
    UserModel u;
    u.id = role == u"doctor"_s ? 1 : 2;
    u.name = role == u"doctor"_s ? u"د. أحمد علي"_s : u"زينب حسن"_s;
    u.role = role;
    return u;
}

} // namespace

// Every test builds its shell from m_auth inside its own body, so the shell is destroyed when the
// body returns, before cleanup() drops the controller and the registry.
class TstShellShortcuts : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AuthRegistry> m_registry;
    std::unique_ptr<AuthController> m_auth;

    // The window must be active before a test sends keys, because Qt matches window shortcuts
    // against the active window. qFatal ends the whole run here: QVERIFY expands to a bare return,
    // which a function returning a pointer cannot use.
    std::unique_ptr<DesktopShell> makeShell(const QString &role) {
        auto shell = std::make_unique<DesktopShell>(userWithRole(role), *m_auth);
        shell->resize(1280, 720);
        shell->show();
        shell->activateWindow();
        if (!QTest::qWaitForWindowActive(shell.get()))
            qFatal("the shell's window did not become active");
        return shell;
    }
    // Sends the key where a real keyboard would, to the focused widget, and to the shell itself
    // when nothing has focus. Ctrl is the default modifier, so a plain key such as F5 has to pass
    // Qt::NoModifier.
    static void press(DesktopShell &shell, Qt::Key key,
                      Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &shell;
        QTest::keyClick(target, key, modifiers);
    }

  private slots:
    void initTestCase() { DesktopTheme::apply(*qApp); }
    void init() {
        m_registry = std::make_unique<test::AuthRegistry>(test::refusedApiBase());
        m_auth = sl().create<AuthController>();
    }
    // Reverse order of init(): the controller was created through the service locator, so it goes
    // before the registry.
    void cleanup() {
        m_auth.reset();
        m_registry.reset();
    }

    // Digit n picks index n - 1, so Ctrl+3 gives 2. The last row expects 0 because a digit beyond
    // the secretary's entries leaves the first one selected.
    void numbersPickTheSidebarEntries_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<int>("index");
        QTest::newRow("doctor 3") << u"doctor"_s << Qt::Key_3 << 2;
        QTest::newRow("doctor 9") << u"doctor"_s << Qt::Key_9 << 8;
        QTest::newRow("secretary 4") << u"secretary"_s << Qt::Key_4 << 3;
        QTest::newRow("secretary 5: no such entry") << u"secretary"_s << Qt::Key_5 << 0;
    }
    void numbersPickTheSidebarEntries() {
        QFETCH(QString, role);
        QFETCH(Qt::Key, key);
        QFETCH(int, index);
        auto shell = makeShell(role);
        press(*shell, key);
        QCOMPARE(shell->selectedIndex(), index);
        // Going back to 0 proves something only after the selection has moved, so the row that
        // stays at 0 skips it.
        if (index > 0) {
            press(*shell, Qt::Key_1);
            QCOMPARE(shell->selectedIndex(), 0);
        }
    }

    // Indices from mainScreenCount() on belong to the quick screens, with the appointment form
    // first. For the secretary the same key changes nothing.
    void ctrlNOpensTheNewAppointmentForm() {
        auto shell = makeShell(u"doctor"_s);
        press(*shell, Qt::Key_N);
        QCOMPARE(shell->selectedIndex(), shell->mainScreenCount());
        QVERIFY(qobject_cast<DesktopActionScreen *>(shell->currentScreen()));

        auto secretaryShell = makeShell(u"secretary"_s);
        press(*secretaryShell, Qt::Key_N);
        QCOMPARE(secretaryShell->selectedIndex(), 0);
    }

    // Typed text marks the old screen: an empty field on a different object shows that F5 built a
    // new one instead of refreshing it. The key is pressed with the focus in the field, so the
    // shortcut must also work while typing.
    void f5MakesTheScreenAfresh() {
        auto shell = makeShell(u"doctor"_s);
        shell->openQuickAction(DesktopQuickAction::newAppointment);
        QPointer<QWidget> before = shell->currentScreen();
        auto *name = qobject_cast<QLineEdit *>(qobject_cast<DesktopActionScreen *>(before.data())->input(0));
        name->setFocus();
        name->setText(u"علي"_s);
        press(*shell, Qt::Key_F5, Qt::NoModifier);
        QCOMPARE(shell->selectedIndex(), shell->mainScreenCount());
        auto *after = qobject_cast<DesktopActionScreen *>(shell->currentScreen());
        QVERIFY(after && after != before.data());
        QCOMPARE(qobject_cast<QLineEdit *>(after->input(0))->text(), QString());
        // The old screen may be deleted only once the event loop runs, hence the retrying check on
        // the guarded pointer.
        QTRY_VERIFY(before.isNull());
    }

    // Either key getting through would move the index off 0. Repeating Ctrl+3 after the layer
    // closes shows that the layer was what held the keys back.
    void nothingWhileAnInWindowDialogIsOpen() {
        auto shell = makeShell(u"doctor"_s);
        auto *layer = new ModalLayer(shell.get(), new QLabel(u"?"_s));
        press(*shell, Qt::Key_3);
        press(*shell, Qt::Key_N);
        QCOMPARE(shell->selectedIndex(), 0);
        layer->close(ModalLayer::kOutside);
        press(*shell, Qt::Key_3);
        QCOMPARE(shell->selectedIndex(), 2);
    }

    // Goes through the callback, not a key; the sender sits six places after the appointment form
    // among the quick screens.
    void notifyOpensTheSender() {
        auto shell = makeShell(u"doctor"_s);
        shell->quickActionCallback()(DesktopQuickAction::notify);
        QCOMPARE(shell->selectedIndex(), shell->mainScreenCount() + 6);
        QVERIFY(qobject_cast<DesktopDoctorNotificationsScreen *>(shell->currentScreen()));
    }
};

QTEST_MAIN(TstShellShortcuts)
#include "tst_shell_shortcuts.moc"
