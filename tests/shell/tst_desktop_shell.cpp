// The desktop shell for each role: navigation, quick screens, hooks, the sidebar and sign-out.
#include "core/constants/desktop_theme.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_button.h"
#include "features/doctor_desktop/layout/desktop_shell.h"
#include "features/doctor_desktop/layout/desktop_sidebar.h"
#include "features/doctor_desktop/layout/desktop_window_menu_bar.h"
#include "features/doctor_desktop/screens/actions/desktop_action_screen.h"
#include "features/doctor_desktop/screens/clinic/desktop_clinic_screen.h"
#include "features/doctor_desktop/screens/dashboard/desktop_dashboard_screen.h"
#include "features/doctor_desktop/screens/documents/desktop_referral_screen.h"
#include "features/doctor_desktop/screens/patients/desktop_add_patient_screen.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_screen.h"
#include "features/doctor_desktop/screens/profile/desktop_profile_screen.h"
#include "features/doctor_desktop/screens/queue/desktop_queue_screen.h"
#include "features/doctor_desktop/screens/queue/desktop_waiting_room_display.h"
#include "features/doctor_desktop/screens/reports/desktop_reports_screen.h"
#include "features/doctor_desktop/screens/secretaries/desktop_secretaries_screen.h"
#include "features/doctor_desktop/screens/settings/desktop_program_settings_screen.h"
#include "features/doctor_desktop/screens/updates/desktop_updates_screen.h"
#include "features/doctor_desktop/widgets/desktop_placeholder_screen.h"
#include "features/queue/waiting_room_board.h"
#include "support/auth_test_env.h"
#include "support/test_helpers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QVariantAnimation>
#include <QtTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Any role other than exactly "doctor" gets id 2 and the second name, while the role string itself
// is passed through unchanged. A misspelt role therefore yields a user with that unknown role, not
// an error.
UserModel userWithRole(const QString &role) {
    UserModel u;
    u.id = role == u"doctor"_s ? 1 : 2;
    u.name = role == u"doctor"_s ? u"د. أحمد علي"_s : u"زينب حسن"_s;
    u.phone = u"07700000001"_s;
    u.role = role;
    return u;
}

// The order is part of the test: a label's position is the index used with select() and
// tiles().at(). Clinic is 3, queue 6 and profile 7, and the quick screens start at 9, right after
// these nine. Moving an entry means changing the bare numbers in the tests below.
const QStringList kDoctorLabels = {u"لوحة التحكم"_s, u"المرضى"_s,       u"السكرتارية"_s,
                                   u"العيادة"_s,     u"التقارير"_s,     u"التحديثات"_s,
                                   u"الطابور"_s,     u"الملف الشخصي"_s, u"الإعدادات"_s};
// Same rule for this role: patients is 0, queue 2 and profile 3, the indexes that
// menuAndTopBarHooks_data and quickActionDoesNothingForASecretary rely on.
const QStringList kSecretaryLabels = {u"المرضى"_s, u"إضافة مريض"_s, u"الطابور"_s, u"الملف الشخصي"_s};

// The navigation label a screen stands for: built screens by their type, the rest by their heading.
QString headingOf(QWidget *screen) {
    // A null screen fails each cast in turn and ends as an empty string, so a caller comparing
    // with a label gets a failed comparison and not a crash.
    if (qobject_cast<DesktopPatientsScreen *>(screen))
        return u"المرضى"_s;
    if (qobject_cast<DesktopAddPatientScreen *>(screen))
        return u"إضافة مريض"_s;
    if (qobject_cast<DesktopQueueScreen *>(screen))
        return u"الطابور"_s;
    if (qobject_cast<DesktopClinicScreen *>(screen))
        return u"العيادة"_s;
    if (qobject_cast<DesktopProfileScreen *>(screen))
        return u"الملف الشخصي"_s;
    if (qobject_cast<DesktopUpdatesScreen *>(screen))
        return u"التحديثات"_s;
    if (qobject_cast<DesktopSecretariesScreen *>(screen))
        return u"السكرتارية"_s;
    if (qobject_cast<DesktopProgramSettingsScreen *>(screen))
        return u"الإعدادات"_s;
    if (qobject_cast<DesktopDashboardScreen *>(screen))
        return u"لوحة التحكم"_s;
    if (qobject_cast<DesktopReportsScreen *>(screen))
        return u"التقارير"_s;
    // One referral class serves several kinds, so the type alone does not tell the screen; the
    // kind picks the title, as with the ultrasound referral in quickScreensForTheDoctor.
    if (auto *referral = qobject_cast<DesktopReferralScreen *>(screen))
        return DesktopReferralRules::texts(referral->kind()).bannerTitle;
    auto *placeholder = qobject_cast<DesktopPlaceholderScreen *>(screen);
    // An unknown type gives an empty string, which matches none of the labels.
    return placeholder ? placeholder->heading() : QString();
}

// Lets answers queued for the next turns of the event loop arrive (zero timers, deferred deletes).
void settle() {
    // Work delivered in one round may queue more, so a chain of up to five steps gets through. The
    // rounds do not wait for time to pass: something due after a real delay needs test::waitUntil
    // or QTRY_VERIFY instead.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        // Deferred deletes are sent by name because processEvents() alone does not deliver those
        // posted at the current loop level.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The buttons under `root` whose label or icon cannot be made out: drawn, they hold almost no pixel
// that stands out from their background (the global button style writes white, so a button that
// sets a light background without its own text colour shows nothing).
QStringList unreadableButtons(QWidget *root) {
    // Judges what is painted, not the style sheet: each button is rendered to an image, the most
    // frequent colour is taken as its background, and the pixels clearly lighter or darker than it
    // are counted.
    QStringList unreadable;
    QList<QAbstractButton *> buttons = root->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : std::as_const(buttons)) {
        const bool labelled = !button->text().trimmed().isEmpty() || !button->icon().isNull();
        // Buttons that are hidden, disabled, without text and icon, or narrower than 8 pixels are
        // left out. isVisible() is also false inside a tab that is not in front, so the caller has
        // to bring each tab forward before calling this.
        if (!button->isVisible() || !button->isEnabled() || !labelled || button->width() < 8)
            continue;
        // A transparent button lies over a card or the light page: drawn over white.
        QImage image(button->size(), QImage::Format_RGB32);
        // A new QImage holds undefined pixels, and a transparent button does not paint all of
        // them; without the fill they would be counted as colours.
        image.fill(Qt::white);
        button->render(&image);
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        QRgb background = 0;
        // Starting below zero lets the first colour win at once. On a tie the colour met first
        // stays, and QHash promises no order for that.
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        // Grey levels run from 0 to 255. White text on #1565C0 counts, as the greys are 255 and
        // 87, 168 apart; white on #F0F0F0 does not, being only 15 apart. The sum runs over all
        // colours, so the shades of smoothed glyph edges add up as well, as long as each is more
        // than 90 away.
        int standing = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (std::abs(qGray(it.key()) - qGray(background)) > 90)
                standing += it.value();
        // An icon-only button has no text to report, so its tooltip names it in the failure
        // message.
        if (standing < 12)
            unreadable << (button->text().isEmpty() ? button->toolTip() : button->text());
    }
    return unreadable;
}

// Jumps to the end the animation is heading for, without waiting: a 220 ms animation goes to 220
// when running forward and to 0 when running backward. Reaching that end also stops it, so the
// next toggle starts from rest.
void finishAnimation(QVariantAnimation *a) {
    a->setCurrentTime(a->direction() == QAbstractAnimation::Forward ? a->duration() : 0);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every row gets
// its own registry and controller. Tests build their shell through makeShell() as a local, which
// therefore dies before cleanup() takes the controller away.
class TstDesktopShell : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AuthRegistry> m_registry;
    // Shells are handed a reference to this controller, so it has to outlive them. It is declared
    // after the registry, so it is also destroyed before it if cleanup() has not done so.
    std::unique_ptr<AuthController> m_auth;

    // The shell is shown because child widgets report isVisible() only under a shown window, and
    // unreadableButtons() skips the others. The caller owns the result.
    std::unique_ptr<DesktopShell> makeShell(const QString &role) {
        auto shell = std::make_unique<DesktopShell>(userWithRole(role), *m_auth);
        shell->resize(1280, 720);
        shell->show();
        return shell;
    }

  private slots:
    // The theme is set on the application, once for all tests, so the button colours that
    // everyButtonReadable measures are the themed ones.
    void initTestCase() { DesktopTheme::apply(*qApp); }
    void init() {
        // Dialog requests, queued answers and the last message are static state shared by all
        // tests; without these two resets, counts such as requests.size() would include an earlier
        // test's entries.
        Dialogs::resetTestHook();
        MessageBar::clearLastShown();
        // The registry comes first because sl() builds the controller from what is registered.
        m_registry = std::make_unique<test::AuthRegistry>(test::refusedApiBase());
        m_auth = sl().create<AuthController>();
    }
    void cleanup() {
        // Reverse order of init(): the controller goes while the registry it was created from
        // still exists.
        m_auth.reset();
        m_registry.reset();
        // A test that fails early returns before using its queued answers, and cleanup() still
        // runs, so they are dropped here.
        Dialogs::resetTestHook();
    }

    void navigationPerRole_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("quickScreens");
        QTest::addColumn<QString>("profileItem");
        // Nine main and seven quick screens give the doctor the indexes 0 to 15; the secretary has
        // 0 to 3 and no quick screens.
        QTest::newRow("doctor") << u"doctor"_s << kDoctorLabels << 7 << u"ملف الطبيب الشخصي"_s;
        QTest::newRow("secretary") << u"secretary"_s << kSecretaryLabels << 0 << u"الملف الشخصي"_s;
    }
    void navigationPerRole() {
        QFETCH(QString, role);
        QFETCH(QStringList, labels);
        QFETCH(int, quickScreens);
        QFETCH(QString, profileItem);
        auto shell = makeShell(role);

        QStringList tileLabels;
        for (DesktopSidebarTile *tile : shell->sidebar()->tiles())
            tileLabels << tile->label();
        // Comparing whole lists checks the order as well as the names, which the index checks
        // further down depend on.
        QCOMPARE(tileLabels, labels);
        QCOMPARE(shell->mainScreenCount(), labels.size());
        QCOMPARE(shell->quickScreenCount(), quickScreens);

        // Starts on the first entry, highlighted, with its label as the title.
        QCOMPARE(shell->selectedIndex(), 0);
        QVERIFY(shell->sidebar()->tiles().first()->isSelected());
        QCOMPARE(shell->findChild<QLabel *>(u"shellTitle"_s)->text(), labels.first());
        QCOMPARE(headingOf(shell->currentScreen()), labels.first());

        // Every entry shows its own screen and title.
        for (int i = labels.size() - 1; i >= 0; --i) {
            // Counting down makes each click a real change: the shell starts at 0, so the doctor's
            // run goes 8, 7 and on to 0, and the first entry is opened again after having been
            // left.
            QTest::mouseClick(shell->sidebar()->tiles().at(i), Qt::LeftButton);
            QCOMPARE(shell->selectedIndex(), i);
            QCOMPARE(shell->findChild<QLabel *>(u"shellTitle"_s)->text(), labels.at(i));
            QCOMPARE(headingOf(shell->currentScreen()), labels.at(i));
            // Only entries still shown by a placeholder carry the notice; for built screens the
            // heading check above is enough.
            if (qobject_cast<DesktopPlaceholderScreen *>(shell->currentScreen())) {
                auto *notice = shell->currentScreen()->findChild<QLabel *>(u"placeholderNotice"_s);
                QCOMPARE(notice->text(), u"هذه الصفحة قيد الإنشاء"_s);
            }
        }

        // Top bar and menu bar.
        QCOMPARE(shell->manualSyncButton()->text(), u"مزامنة مع الخادم"_s);
        QCOMPARE(shell->signOutButton()->toolTip(), u"تسجيل خروج"_s);
        QCOMPARE(shell->findChild<QLabel *>(u"shellUserName"_s)->text(), shell->user().name);
        DesktopWindowMenuBar *menu = shell->menuBar();
        QCOMPARE(menu->height(), 40);
        QCOMPARE(menu->fileButton()->text(), u"ملف"_s);
        QCOMPARE(menu->fileButton()->toolTip(), u"ملف"_s);
        QStringList items;
        for (QAction *a : menu->fileMenu()->actions())
            items << a->text();
        // Both roles get the same four items in the same order; only the wording of the profile
        // item differs.
        QCOMPARE(items, (QStringList{u"نسخ احتياطي لقاعدة البيانات الخاصة بالطبيب (محلّي)"_s, profileItem,
                                     u"شاشة الانتظار"_s, u"تسجيل الخروج"_s}));
        QCOMPARE(menu->supportButton()->text(), u"الدعم الفني"_s);
        QCOMPARE(menu->aboutButton()->text(), u"حول البرنامج"_s);

        // Right to left: the sidebar is on the right edge.
        QVERIFY(shell->sidebar()->geometry().right() >= shell->width() - 1);
    }

    void sameTabTwiceKeepsTheScreenLeavingAndReturningRecreatesIt() {
        auto shell = makeShell(u"doctor"_s);
        QSignalSpy changes(shell.get(), &DesktopShell::selectedIndexChanged);
        shell->select(3);
        // A QPointer becomes null when the widget is destroyed, which is how the end of this test
        // sees that the old screen is really gone.
        QPointer<QWidget> first = shell->currentScreen();
        QTest::mouseClick(shell->sidebar()->tiles().at(3), Qt::LeftButton);
        QCOMPARE(shell->currentScreen(), first.data());
        // One change from select(3); the click on the tile already selected emits nothing.
        QCOMPARE(changes.count(), 1);

        shell->select(4);
        shell->select(3);
        QVERIFY(shell->currentScreen() != first.data());
        QCOMPARE(headingOf(shell->currentScreen()), u"العيادة"_s);
        // The screen that was left is discarded.
        QTRY_VERIFY(first.isNull());
        // One for the first select(3), then one each for leaving to 4 and coming back to 3.
        QCOMPARE(changes.count(), 3);
    }

    void quickScreensForTheDoctor() {
        auto shell = makeShell(u"doctor"_s);
        auto callback = shell->quickActionCallback();
        callback(DesktopQuickAction::newAppointment);
        // Quick screens are numbered on from the main ones: nine main entries take 0 to 8, so the
        // first quick action is 9.
        QCOMPARE(shell->selectedIndex(), 9);
        QCOMPARE(shell->findChild<QLabel *>(u"shellTitle"_s)->text(), u"إجراء سريع"_s);
        for (DesktopSidebarTile *tile : shell->sidebar()->tiles())
            QVERIFY(!tile->isSelected());
        // headingOf() has no branch for this type, so the screen is recognised by the cast and by
        // its own title labels.
        auto *form = qobject_cast<DesktopActionScreen *>(shell->currentScreen());
        QVERIFY(form);
        QCOMPARE(form->findChild<QLabel *>(u"actionTitle"_s)->text(), u"موعد جديد"_s);
        QCOMPARE(form->findChild<QLabel *>(u"actionSubtitle"_s)->text(), u"إنشاء موعد جديد للمراجع"_s);

        callback(DesktopQuickAction::ultrasoundReferral);
        // The ultrasound referral is the sixth quick screen, offset 5, which makes index 14.
        // Reordering the quick screens changes this number.
        QCOMPARE(shell->selectedIndex(), 9 + 5);
        QCOMPARE(headingOf(shell->currentScreen()), u"تحويل سونار"_s);
        QCOMPARE(shell->findChild<QLabel *>(u"shellTitle"_s)->text(), u"إجراء سريع"_s);

        // Back to a main screen: its tile lights up again.
        QTest::mouseClick(shell->sidebar()->tiles().at(6), Qt::LeftButton);
        QVERIFY(shell->sidebar()->tiles().at(6)->isSelected());
        QCOMPARE(shell->findChild<QLabel *>(u"shellTitle"_s)->text(), u"الطابور"_s);
    }

    // On every screen of both roles, each labelled button can be read.
    void everyButtonReadable_data() {
        QTest::addColumn<QString>("role");
        QTest::newRow("doctor") << u"doctor"_s;
        QTest::newRow("secretary") << u"secretary"_s;
    }
    void everyButtonReadable() {
        QFETCH(QString, role);
        auto shell = makeShell(role);
        QStringList unreadable;
        // select() takes quick indexes too, so one loop covers both kinds: 16 screens for the
        // doctor, 4 for the secretary.
        const int screens = shell->mainScreenCount() + shell->quickScreenCount();
        for (int i = 0; i < screens; ++i) {
            shell->select(i);
            // Gives the new screen its queued events before its buttons are looked up and drawn.
            settle();
            QWidget *screen = shell->currentScreen();
            // Each tab of a screen in turn.
            QList<QTabWidget *> tabs = screen->findChildren<QTabWidget *>();
            // A screen without tabs still needs one pass. Only the first tab widget found is
            // stepped through; tabs nested inside a page stay on the page they show.
            const int pages = tabs.isEmpty() ? 1 : tabs.first()->count();
            for (int page = 0; page < pages; ++page) {
                if (!tabs.isEmpty()) {
                    tabs.first()->setCurrentIndex(page);
                    settle();
                }
                // Findings are collected over all screens and checked once at the end, so a single
                // run lists every button to look at, each with its screen.
                for (const QString &label : unreadableButtons(screen))
                    unreadable << headingOf(screen) + u": "_s + label;
            }
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(u" | "_s)));
    }

    void quickActionDoesNothingForASecretary() {
        auto shell = makeShell(u"secretary"_s);
        // Starts away from index 0, so an action that fell back to the first screen would be
        // noticed.
        shell->select(2);
        QPointer<QWidget> screen = shell->currentScreen();
        shell->quickActionCallback()(DesktopQuickAction::newAppointment);
        QCOMPARE(shell->selectedIndex(), 2);
        // The same index could still hide a rebuilt screen; comparing the widget itself rules that
        // out.
        QCOMPARE(shell->currentScreen(), screen.data());
    }

    void menuAndTopBarHooks_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("profileIndex");
        QTest::addColumn<int>("patientsIndex");
        // The numbers are positions in kDoctorLabels and kSecretaryLabels: profile 7 and patients
        // 1 for the doctor, 3 and 0 for the secretary.
        QTest::newRow("doctor") << u"doctor"_s << 7 << 1;
        QTest::newRow("secretary") << u"secretary"_s << 3 << 0;
    }
    void menuAndTopBarHooks() {
        QFETCH(QString, role);
        QFETCH(int, profileIndex);
        QFETCH(int, patientsIndex);
        auto shell = makeShell(role);
        QSignalSpy sync(shell.get(), &DesktopShell::manualSyncRequested);
        QSignalSpy backup(shell.get(), &DesktopShell::backupRequested);
        QSignalSpy refresh(shell.get(), &DesktopShell::patientsListRefreshRequested);

        shell->menuBar()->profileAction()->trigger();
        QCOMPARE(shell->selectedIndex(), profileIndex);
        QCOMPARE(headingOf(shell->currentScreen()), u"الملف الشخصي"_s);

        QTest::mouseClick(shell->manualSyncButton(), Qt::LeftButton);
        QCOMPARE(sync.count(), 1);
        shell->menuBar()->backupAction()->trigger();
        QCOMPARE(backup.count(), 1);

        // After a registration: the patients list, asked to refresh.
        shell->registrationCallback()();
        // The first pair of parentheses fetches the callback and the second runs it. The shell was
        // on the profile page, so arriving at the patients index is a real move for both roles.
        QCOMPARE(shell->selectedIndex(), patientsIndex);
        QCOMPARE(headingOf(shell->currentScreen()), u"المرضى"_s);
        QCOMPARE(refresh.count(), 1);

        // Support and about open a card each.
        Dialogs::preAnswer({});
        QTest::mouseClick(shell->menuBar()->supportButton(), Qt::LeftButton);
        QTest::mouseClick(shell->menuBar()->aboutButton(), Qt::LeftButton);
        // Requests are kept in the order they were made, so support is entry 0 and about is entry
        // 1.
        const auto &requests = Dialogs::testHook().requests;
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].kind, u"support"_s);
        QCOMPARE(requests[0].title, u"الدعم الفني"_s);
        QCOMPARE(requests[1].kind, u"about"_s);
        QCOMPARE(requests[1].title, u"حول البرنامج"_s);
    }

    // One screen: the menu item opens the display there at once, full screen, and closes it again;
    // the shell owns it, so it goes with the shell.
    void waitingRoomDisplayFromTheMenu() {
        auto shell = makeShell(u"doctor"_s);
        QVERIFY(!shell->waitingRoomDisplay());
        shell->menuBar()->waitingRoomAction()->trigger();
        // The display is waited for, up to five seconds, because it need not exist as soon as
        // trigger() returns.
        QVERIFY(test::waitUntil([&] { return shell->waitingRoomDisplay() != nullptr; }, 5000));
        QPointer<DesktopWaitingRoomDisplay> display = shell->waitingRoomDisplay();
        QVERIFY(display->isVisible());
        // Being owned by the shell would normally make it a child inside the shell's window; it
        // has to be a window of its own to fill the screen.
        QVERIFY(display->isWindow());
        QVERIFY(display->windowState().testFlag(Qt::WindowFullScreen));
        QCOMPARE(display->nameLabel()->text(), u"بانتظار النداء"_s);
        // The call goes to the shell's board, not to the display, and no event loop turn follows:
        // the board has to pass it on directly for the next check to hold.
        shell->waitingRoomBoard().recordCall({12, u"7"_s, u"سارة علي"_s});
        QCOMPARE(display->numberLabel()->text(), u"7"_s);
        QVERIFY(Dialogs::testHook().requests.isEmpty()); // no question with a single screen
        shell->menuBar()->waitingRoomAction()->trigger();
        QVERIFY(!display->isVisible());
        shell.reset();
        // Checked without running the event loop, so the display has to be destroyed within the
        // shell's destructor; a deleteLater() there would fail here.
        QVERIFY(!display);
    }

    // Both ways in are crossed with both answers, as button and menu have to ask the same question
    // and act alike on the reply.
    void signOutAsksFirst_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("answer");
        QTest::newRow("button, cancelled") << u"button"_s << false;
        QTest::newRow("button, confirmed") << u"button"_s << true;
        QTest::newRow("menu, cancelled") << u"menu"_s << false;
        QTest::newRow("menu, confirmed") << u"menu"_s << true;
    }
    void signOutAsksFirst() {
        QFETCH(QString, from);
        QFETCH(bool, answer);
        // A known token is stored first, so that a kept session and an ended one can be told apart
        // afterwards.
        m_registry->saveToken(u"stored-token"_s);
        auto shell = makeShell(u"doctor"_s);
        QSignalSpy states(m_auth.get(), &AuthController::stateChanged);
        // The answer is queued before the click, since the question is raised during it and nobody
        // is there to reply.
        Dialogs::preAnswer({answer});
        if (from == u"button"_s)
            QTest::mouseClick(shell->signOutButton(), Qt::LeftButton);
        else
            shell->menuBar()->signOutAction()->trigger();

        const auto &requests = Dialogs::testHook().requests;
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].kind, u"confirm"_s);
        QCOMPARE(requests[0].title, u"تسجيل الخروج"_s);
        QCOMPARE(requests[0].text, u"هل تريد تسجيل الخروج الآن؟"_s);
        QCOMPARE(requests[0].buttons, (QStringList{u"خروج"_s, u"إلغاء"_s}));

        if (answer) {
            // The server cannot be reached; the session still ends and the stored token is gone.
            QVERIFY(test::waitUntil(
                [&] { return std::holds_alternative<AuthUnauthenticated>(m_auth->state()); }));
            // Passes for a missing token and for an empty one.
            QVERIFY(!m_registry->token().value_or(QString()).size());
        } else {
            // The queued answer has been taken, so the quiet that follows is the result of a
            // refusal and not of a question never asked.
            QVERIFY(Dialogs::testHook().answers.empty());
            settle(); // let the answer arrive; nothing may follow it
            QCOMPARE(states.count(), 0);
            QCOMPARE(m_registry->token(), std::optional<QString>(u"stored-token"_s));
        }
    }

    void signOutAnsweredAfterTheShellIsGoneDoesNothing() {
        auto shell = makeShell(u"doctor"_s);
        QSignalSpy states(m_auth.get(), &AuthController::stateChanged);
        Dialogs::preAnswer({true});
        shell->requestSignOut();
        // No event loop turn lies between the request and this reset, which is what leaves the
        // answer still pending when the shell dies.
        shell.reset(); // the answer arrives on a later turn, when the shell is no longer shown
        settle();
        // Shows that the question was asked and used up its answer; without this check, a request
        // that did nothing at all would pass too.
        QVERIFY(Dialogs::testHook().answers.empty());
        QCOMPARE(states.count(), 0);
    }

    void sidebarCollapsesAndExpands() {
        auto shell = makeShell(u"doctor"_s);
        DesktopSidebar *sidebar = shell->sidebar();
        QCOMPARE(sidebar->width(), 240);
        QVERIFY(shell->sidebarExpanded());
        QVERIFY(sidebar->tiles().first()->labelShown());

        QTest::mouseClick(sidebar->toggleButton(), Qt::LeftButton);
        // The expanded flag flips with the click, while the width only follows as the animation
        // runs.
        QVERIFY(!shell->sidebarExpanded());
        QCOMPARE(sidebar->widthAnimation()->state(), QAbstractAnimation::Running);
        QCOMPARE(sidebar->widthAnimation()->duration(), 220);
        finishAnimation(sidebar->widthAnimation());
        QCOMPARE(sidebar->width(), 64);
        QVERIFY(!sidebar->tiles().first()->labelShown());
        // Collapsed tiles still navigate.
        QTest::mouseClick(sidebar->tiles().at(2), Qt::LeftButton);
        QCOMPARE(shell->selectedIndex(), 2);

        // Reversing half way, then expanding fully.
        shell->toggleSidebar();
        // Half of 220 ms. Only a width strictly between the two ends is required, so the easing
        // curve may place it anywhere in between.
        sidebar->widthAnimation()->setCurrentTime(110);
        QVERIFY(sidebar->width() > 64 && sidebar->width() < 240);
        shell->toggleSidebar();
        // Toggling half way turns the running animation round. Time 0 stands for the collapsed
        // width and 220 for the full one, so finishing backward lands on 64.
        QCOMPARE(sidebar->widthAnimation()->direction(), QAbstractAnimation::Backward);
        finishAnimation(sidebar->widthAnimation());
        QCOMPARE(sidebar->width(), 64);
        shell->toggleSidebar();
        finishAnimation(sidebar->widthAnimation());
        QCOMPARE(sidebar->width(), 240);
        QVERIFY(sidebar->tiles().first()->labelShown());
    }

    // No endpoint creates an appointment: the form says so in red and keeps what was typed; it never
    // claims a success.
    void newAppointmentFormSavesNothing() {
        auto shell = makeShell(u"doctor"_s);
        shell->openQuickAction(DesktopQuickAction::newAppointment);
        auto *form = qobject_cast<DesktopActionScreen *>(shell->currentScreen());
        QVERIFY(form);
        // Inputs are reached by position: 0 to 2 are single-line fields and 3 is the multi-line
        // note. The two casts below stop the test before the static casts on those inputs if their
        // type changes.
        QCOMPARE(form->fields().size(), 4);
        QVERIFY(qobject_cast<QLineEdit *>(form->input(0)));
        QVERIFY(qobject_cast<QPlainTextEdit *>(form->input(3)));
        QCOMPARE(form->submitButton()->text(), u"حفظ الموعد"_s);
        static_cast<QLineEdit *>(form->input(0))->setText(u"علي"_s);
        static_cast<QLineEdit *>(form->input(1))->setText(u"2025-03-01"_s);
        static_cast<QLineEdit *>(form->input(2))->setText(u"10:30"_s);
        static_cast<QPlainTextEdit *>(form->input(3))->setPlainText(u"مراجعة\nبعد التحاليل"_s);

        // An unrelated message is shown first, so the first press passes only if it puts up its
        // own.
        MessageBar::showError(u"رسالة سابقة"_s);
        for (int press = 0; press < 2; ++press) {
            QTest::mouseClick(form->submitButton(), Qt::LeftButton);
            // The whole message is compared, so a change of kind or duration fails as much as a
            // change of wording.
            QCOMPARE(*MessageBar::lastShown(),
                     (ShownMessage{u"لم يُحفظ الموعد: إنشاء المواعيد غير مدعوم من الخادم بعد."_s,
                                   MessageKind::error,
                                   MessageBar::kDefaultDurationMs,
                                   {},
                                   false,
                                   std::nullopt}));
        }
        // Ready for the next submission; nothing was cleared or sent.
        QVERIFY(!form->submitButton()->isBusy());
        // The caption is checked again after both presses, as a button left in a busy state could
        // show something else.
        QCOMPARE(form->submitButton()->text(), u"حفظ الموعد"_s);
        QCOMPARE(static_cast<QLineEdit *>(form->input(0))->text(), u"علي"_s);
        QCOMPARE(static_cast<QLineEdit *>(form->input(1))->text(), u"2025-03-01"_s);
        QCOMPARE(static_cast<QLineEdit *>(form->input(2))->text(), u"10:30"_s);
        // The line break typed into the note has to survive as well.
        QCOMPARE(static_cast<QPlainTextEdit *>(form->input(3))->toPlainText(), u"مراجعة\nبعد التحاليل"_s);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include has to stay below
// the class, because Q_OBJECT is used in this source file and not in a header.
QTEST_MAIN(TstDesktopShell)
#include "tst_desktop_shell.moc"
