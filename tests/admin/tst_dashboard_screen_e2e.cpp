// The dashboard page against the simulator and with the server down: the figures, the rating row,
// the clock that ticks without a request, the quick cards (alone and in the shell) and the support
// dock's links through a recording opener.
#include "admin_test_env.h"
#include "core/constants/desktop_theme.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "features/auth/auth_controller.h"
#include "features/doctor_desktop/layout/desktop_shell.h"
#include "features/doctor_desktop/screens/dashboard/desktop_dashboard_screen.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Gives every test the same signed-in doctor, whether the page is opened alone or inside the
// shell.
UserModel doctor() {
    UserModel u;
    u.id = 1;
    u.name = u"أحمد الكعبي"_s;
    u.role = u"doctor"_s;
    // The doctor details have to be filled in first, because the next line writes through them.
    u.doctor = DoctorInfo{};
    u.doctor->clinicName = u"عيادة الكعبي التخصصية"_s;
    return u;
}

// Options that make the page repeatable. With the build's support settings off, the support values
// are just the ones passed here, and with animations off a test can check the page right after a
// click. The opener is passed as a plain pointer, so it must outlive the screen; the tests declare
// it first for that reason.
DesktopDashboardOptions quiet(QString phone = {}, QString handle = {}, LinkOpenerPlatform *links = nullptr) {
    DesktopDashboardOptions o;
    o.useBuildSupportSettings = false;
    o.supportPhoneNumber = std::move(phone);
    o.supportTelegramHandle = std::move(handle);
    o.animations = false;
    o.links = links;
    return o;
}

// Shows the page at a fixed size and returns at once, without waiting for its reads. A test that
// looks at loaded figures waits for isLoading() to turn false itself. The environment is set up
// before this call and declared ahead of the screen, so the screen is destroyed first.
std::unique_ptr<DesktopDashboardScreen> open(std::function<void(DesktopQuickAction)> callback = {},
                                             DesktopDashboardOptions options = quiet()) {
    auto screen = std::make_unique<DesktopDashboardScreen>(doctor(), std::move(callback), std::move(options));
    screen->resize(1280, 720);
    screen->show();
    return screen;
}

// Pixels of `image` inside `area` within 40 levels of `colour` on every channel.
int pixelsNear(const QImage &image, const QRect &area, const QColor &colour) {
    // Both loops run to and including bottom() and right(), which is how QRect counts: a band with
    // top 12 and height 24 covers rows 12 to 35. The area must lie inside the image, since
    // pixelColor() has no valid colour outside it. A channel that differs by 39 still counts, one
    // that differs by 40 does not.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                ++n;
        }
    return n;
}

// Collects the four figure cards and then the two platform figures in a fixed order, so one
// comparison covers them all, against expected texts or against an earlier snapshot.
QStringList figures(const DesktopDashboardScreen &s) {
    return {s.figureText(0), s.figureText(1),         s.figureText(2),
            s.figureText(3), s.platformFigureText(0), s.platformFigureText(1)};
}

} // namespace

// QtTest runs the private slots in the order they are declared, with init() before each test and
// before each data row. Every test builds its own server environment, so none depends on what
// another left on the server.
class TestDashboardScreen : public QObject {
    Q_OBJECT
  private slots:
    // The theme goes on the application once, before any widget exists. The painting test needs
    // it, because it checks that the quick cards' text colour wins over the global button style.
    void initTestCase() { DesktopTheme::apply(*qApp); }
    // The last shown message outlives a single screen, so one left by an earlier test would break
    // the check that successful links show no message.
    void init() { MessageBar::clearLastShown(); }

    void serverDownGivesZeros() {
        // The clock is fixed before the page opens because the first texts are already made from
        // it. The single-digit hour, minute and second show the zero padding: 9, 5 and 7 become
        // 09:05:07.
        test::FixedClock clock(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)));
        test::AdminEnv env(test::AdminEnv::unreachable);
        auto screen = open();
        // Waiting for the reads to end makes the zeros below the outcome of failed reads, not
        // merely what the page shows before any answer.
        QVERIFY(test::settled([&] { return !screen->isLoading(); }));
        QCOMPARE(figures(*screen), (QStringList{u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s}));
        QCOMPARE(screen->figureBadge(3), u"لا يوجد"_s);
        QCOMPARE(screen->ratingText()->text(), u"تقييم الطبيب: 0.0"_s);
        QCOMPARE(screen->filledStars(), 0);
        QCOMPARE(screen->ratingVerdict()->text(), u"ابدأ الآن"_s);
        QCOMPARE(screen->clockText()->text(), u"09:05:07  |  2026/12/14"_s);
        QCOMPARE(screen->greetingText()->text(), u"صباح الخير،"_s);
        // The weekday comes from the fixed date: 14 December 2026 is a Monday.
        QCOMPARE(screen->statusLine()->text(), u"نشط الآن • الإثنين"_s);
        // Day 14: the third tip.
        QCOMPARE(screen->tipTitle()->text(), u"استفد أكثر"_s);
    }

    // Each figure comes from its own read; a failing read zeroes only its own figures.
    void figuresFromTheSimulator_data() {
        // The column names the path that will fail. The first row leaves it empty, and the test
        // then arms no failure at all.
        QTest::addColumn<QString>("failing");
        QTest::newRow("all answer") << QString();
        QTest::newRow("stats fail") << u"doctor/queue/stats"_s;
        QTest::newRow("dashboard fails") << u"doctor/dashboard"_s;
    }
    void figuresFromTheSimulator() {
        QFETCH(QString, failing);
        test::AdminEnv env;
        test::DevServer &server = env.server;
        const QByteArray token = server
                                     .loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                                 QString::fromLatin1(test::DevServer::doctorPassword))
                                     .toUtf8();
        // The expected numbers come from the simulator itself, through the same two paths the page
        // uses, so the test holds no copy of the seeded counts.
        const Json dashboard =
            *parseJson(server.request("GET", u"/api/v1/doctor/dashboard"_s, {}, token).second);
        const Json stats =
            *parseJson(server.request("GET", u"/api/v1/doctor/queue/stats"_s, {}, token).second);
        const Json &data = jsonAt(dashboard, "data");
        // Failures are armed only after the direct reads above, which would otherwise use them up.
        // Arming three makes a repeated read fail as well, and the body is HTML text, not the
        // object the page expects.
        if (!failing.isEmpty())
            server.failNext(failing, 3, 502, Json("<html>Bad Gateway</html>"));
        // Drops the login and the two direct reads, so the log checked below starts with the
        // page's own first request.
        server.clearLog();

        auto screen = open();
        QVERIFY(test::settled([&] { return !screen->isLoading(); }));
        const bool dashboardOk = failing != u"doctor/dashboard"_s;
        const bool statsOk = failing != u"doctor/queue/stats"_s;
        const auto number = [](const Json &v) { return QString::number(_jsonInt(v)); };
        // In the row where the stats fail, patients_count still shows the dashboard's number while
        // the waiting figure falls to 0. In the row where the dashboard fails it is the other way
        // round.
        QCOMPARE(screen->figureText(0), dashboardOk ? number(jsonAt(data, "patients_count")) : u"0"_s);
        QCOMPARE(screen->figureText(2), statsOk ? number(jsonAt(jsonAt(stats, "data"), "waiting")) : u"0"_s);
        QCOMPARE(screen->platformFigureText(0),
                 dashboardOk ? number(jsonAt(data, "total_system_patients")) : u"0"_s);
        // Guards the comparisons above against passing for nothing: if the seeded count were 0, a
        // working read and a failed one would look the same.
        QVERIFY(screen->figureText(2) != u"0"_s || !statsOk);
        QVERIFY(screen->figureText(0) != u"0"_s || !dashboardOk);
        // The reads, one after another, in this order.
        QStringList paths;
        for (const Json &entry : server.log())
            paths << jsonText(entry, "method") + u' ' + jsonText(entry, "path");
        // Only the first three entries are compared, because a fourth request depends on the data.
        // The order is the same in the failing rows, so a failed read neither stops the later ones
        // nor is repeated before them.
        QCOMPARE(paths.mid(0, 3),
                 (QStringList{u"GET /api/v1/doctor/dashboard"_s, u"GET /api/v1/doctor/queue/stats"_s,
                              u"GET /api/v1/notifications/unread-count"_s}));
        // The appointments list only when the dashboard gave no count for today.
        QCOMPARE(paths.size() == 4, !dashboardOk || _jsonInt(jsonAt(data, "today_appointments")) == 0);
    }

    // The clock renews its texts every second and sends nothing; greeting and weekday follow it.
    void ticksMoveTheClockWithoutRequests() {
        test::AdminEnv env;
        test::DevServer &server = env.server;
        // Starts two seconds before 17:00, so the first step stays within one greeting and the
        // second crosses into the next.
        test::FixedClock clock(QDateTime(QDate(2026, 12, 20), QTime(16, 59, 58)));
        auto screen = open();
        QVERIFY(test::settled([&] { return !screen->isLoading(); }));
        QCOMPARE(screen->clockTimer()->interval(), 1000);
        QVERIFY(screen->clockTimer()->isActive());
        // The figures and the address of one card are kept from before the ticks. If a tick
        // rebuilt the page or reset its numbers, the comparisons at the end would show it.
        const QStringList shown = figures(*screen);
        QPushButton *card = screen->quickCard(0);
        // The page's loading requests are dropped here, so whatever is logged from now on was
        // caused by a tick.
        server.clearLog();

        // One move of the clock and the texts expected after it. The advance counts from the
        // previous step, not from the start.
        struct Step {
            qint64 advanceMs;
            QString clock;
            QString greeting;
            QString weekday;
        };
        // The steps sit on both sides of the greeting limits. From 17:00:00, five hours less one
        // second gives 21:59:59, still the evening greeting; two hours and one second more gives
        // 00:00:00 on the 21st, which changes greeting, date and weekday together; five hours
        // later the morning greeting begins at 05:00:00.
        const QList<Step> steps{
            {1000, u"16:59:59  |  2026/12/20"_s, u"مساء الخير،"_s, u"الأحد"_s},
            {1000, u"17:00:00  |  2026/12/20"_s, u"مساء النور،"_s, u"الأحد"_s},
            {5 * 3600 * 1000 - 1000, u"21:59:59  |  2026/12/20"_s, u"مساء النور،"_s, u"الأحد"_s},
            {2 * 3600 * 1000 + 1000, u"00:00:00  |  2026/12/21"_s, u"ليلة سعيدة،"_s, u"الإثنين"_s},
            {5 * 3600 * 1000, u"05:00:00  |  2026/12/21"_s, u"صباح الخير،"_s, u"الإثنين"_s},
        };
        for (const Step &step : steps) {
            // This moves only the fixed clock. The labels follow at the next real timer tick, up
            // to a second later, so the wait below leaves room for about three ticks.
            clock.advanceMs(step.advanceMs);
            // The page's own timer makes the change.
            QVERIFY(test::waitUntil([&] { return screen->clockText()->text() == step.clock; }, 3000));
            // Greeting and status line are read without a wait of their own, so the tick that
            // changed the clock text must have changed them too.
            QCOMPARE(screen->greetingText()->text(), step.greeting);
            QCOMPARE(screen->statusLine()->text(), u"نشط الآن • "_s + step.weekday);
        }
        QCOMPARE(server.log().size(), std::size_t(0));
        QCOMPARE(figures(*screen), shown);
        QCOMPARE(screen->quickCard(0), card); // nothing rebuilt
    }

    // The server is unreachable and the test does not wait for loading, so the cards have to act
    // without any data.
    void quickCardsCallTheirAction() {
        test::AdminEnv env(test::AdminEnv::unreachable);
        QList<DesktopQuickAction> called;
        // The callback writes into a list declared before the screen, so the list is still there
        // for as long as the screen can call it.
        auto screen = open([&](DesktopQuickAction a) { called << a; });
        const QStringList titles{u"موعد جديد"_s,  u"إضافة مريض"_s,  u"وصفة علاجية"_s, u"تحويل مختبر"_s,
                                 u"تحويل أشعة"_s, u"تحويل سونار"_s, u"إشعار"_s};
        for (int i = 0; i < 7; ++i) {
            // A card's text is its title, a line break and then a further text, of which only the
            // title is checked here.
            QVERIFY(screen->quickCard(i)->text().startsWith(titles[i] + u'\n'));
            QTest::mouseClick(screen->quickCard(i), Qt::LeftButton);
        }
        // An index past the last card gives null, which also shows that there are exactly seven.
        QVERIFY(!screen->quickCard(7));
        // Comparing whole lists proves one call for each click, and that the cards stand in the
        // order of kDesktopQuickActions.
        QCOMPARE(called, QList<DesktopQuickAction>(kDesktopQuickActions.begin(), kDesktopQuickActions.end()));
    }

    // In the shell, each card opens its quick screen.
    void quickCardsOpenTheShellsQuickScreens() {
        test::DevServer server;
        server.reset();
        Dialogs::resetTestHook();
        Dialogs::testHook().enabled = true; // no announcement or update dialog waits on a modal loop
        // The registry must be in place before the controller is created through sl(), and it has
        // to outlive both the controller and the shell.
        auto registry = std::make_unique<test::AuthRegistry>(server.apiBase());
        std::unique_ptr<AuthController> auth = sl().create<AuthController>();
        auto shell = std::make_unique<DesktopShell>(doctor(), *auth);
        shell->resize(1280, 720);
        shell->show();
        for (int k = 0; k < 7; ++k) {
            // Each round starts from the dashboard again, since the previous click left a quick
            // screen open. The screen is fetched anew each time instead of keeping a pointer from
            // an earlier round.
            shell->select(0);
            auto *dashboard = qobject_cast<DesktopDashboardScreen *>(shell->currentScreen());
            QVERIFY(dashboard);
            QTest::mouseClick(dashboard->quickCard(k), Qt::LeftButton);
            // The quick screens follow on from index 9 in card order: card 0 selects 9 and card 6
            // selects 15.
            QCOMPARE(shell->selectedIndex(), 9 + k);
            QVERIFY(shell->quickScreenShown());
        }
        // Taken down in reverse order of need: the shell holds a reference to the controller, so
        // it goes first. Pending events are then handled while the registry still exists, and only
        // after that is it removed.
        shell.reset();
        auth.reset();
        QCoreApplication::processEvents();
        registry.reset();
        Dialogs::resetTestHook();
    }

    void dockLinksReachTheOpener() {
        test::AdminEnv env(test::AdminEnv::unreachable);
        test::RecordingLinks links;
        auto screen = open({}, quiet(u"0770 123 4567"_s, u"@zan_support"_s, &links));
        struct Case {
            DashboardSupportCard card;
            QString value;
            QString action;
            QString url;
        };
        // The card shows the value as it was set, while the link uses a cleaned form. For the
        // phone, 0770 123 4567 loses its spaces to become 07701234567 in the tel link; for
        // WhatsApp the leading 0 also gives way to 964, making 9647701234567. The Telegram link
        // drops the @.
        const QList<Case> cases{
            {DashboardSupportCard::technical, u"0770 123 4567"_s, u"اتصال"_s, u"tel:07701234567"_s},
            {DashboardSupportCard::inquiry, u"@zan_support"_s, u"فتح تيليجرام"_s,
             u"https://t.me/zan_support"_s},
            {DashboardSupportCard::whatsApp, u"0770 123 4567"_s, u"فتح واتساب"_s,
             u"https://wa.me/9647701234567"_s},
        };
        for (const Case &c : cases) {
            // The card of the previous round is still open here, so from the second round on this
            // click switches cards directly, with no closing click between.
            QTest::mouseClick(screen->dockButton(c.card), Qt::LeftButton);
            QCOMPARE(screen->openSupportCard(), c.card);
            QCOMPARE(screen->supportValue()->text(), c.value);
            QCOMPARE(screen->supportAction()->text(), c.action);
            QTest::mouseClick(screen->supportAction(), Qt::LeftButton);
            QCOMPARE(links.opened.back().toString(), c.url);
        }
        QCOMPARE(links.opened.size(), std::size_t(3));
        QVERIFY(!MessageBar::lastShown());
        QCOMPARE(screen->dockButton(DashboardSupportCard::inquiry)->toolTip(), u"الاستفسارات"_s);

        // The same button again closes the card.
        QTest::mouseClick(screen->dockButton(DashboardSupportCard::whatsApp), Qt::LeftButton);
        QCOMPARE(screen->openSupportCard(), DashboardSupportCard::none);
        QVERIFY(!screen->supportAction()->isVisible());

        // A refusal shows the failure for 4 s.
        links.succeed = false;
        QTest::mouseClick(screen->dockButton(DashboardSupportCard::technical), Qt::LeftButton);
        QTest::mouseClick(screen->supportAction(), Qt::LeftButton);
        // A refused link is recorded as well, so the count grows from 3 to 4 although nothing
        // opened.
        QCOMPARE(links.opened.size(), std::size_t(4));
        QVERIFY(MessageBar::lastShown());
        QCOMPARE(MessageBar::lastShown()->text, u"تعذر فتح الرابط"_s);
        QCOMPARE(MessageBar::lastShown()->durationMs, 4000);
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::error);
    }

    // Empty support settings: "—" and nothing handed to the opener.
    void emptySupportValueOpensNothing() {
        test::AdminEnv env(test::AdminEnv::unreachable);
        test::RecordingLinks links;
        // The handle is two spaces rather than nothing, so a blank value has to be treated as an
        // empty one. The WhatsApp card uses the phone number and is therefore empty too.
        auto screen = open({}, quiet({}, u"  "_s, &links));
        for (DashboardSupportCard card : {DashboardSupportCard::technical, DashboardSupportCard::inquiry,
                                          DashboardSupportCard::whatsApp}) {
            // Cleared in every round, so the message found below belongs to this card and not to
            // the one before.
            MessageBar::clearLastShown();
            screen->toggleSupportCard(card);
            QCOMPARE(screen->supportValue()->text(), u"—"_s);
            QTest::mouseClick(screen->supportAction(), Qt::LeftButton);
            QVERIFY(MessageBar::lastShown());
            QCOMPARE(MessageBar::lastShown()->text, u"تعذر فتح الرابط"_s);
        }
        QVERIFY(links.opened.empty());
    }

    // With animations on, switching cards cross-fades and the page still works.
    void crossFadeBetweenCards() {
        test::AdminEnv env(test::AdminEnv::unreachable);
        test::RecordingLinks links;
        // The short number still goes through the WhatsApp rule: 0770 loses its 0 and gains 964,
        // giving 964770.
        DesktopDashboardOptions options = quiet(u"0770"_s, u"x"_s, &links);
        options.animations = true;
        auto screen = open({}, options);
        screen->toggleSupportCard(DashboardSupportCard::technical);
        // The second switch comes while the first fade has had no time to run. The action button
        // must belong to the new card at once, not when the fade ends.
        screen->toggleSupportCard(DashboardSupportCard::whatsApp);
        QCOMPARE(screen->supportAction()->text(), u"فتح واتساب"_s);
        QTest::mouseClick(screen->supportAction(), Qt::LeftButton);
        QCOMPARE(links.opened.back().toString(), u"https://wa.me/964770"_s);
        // Runs the event loop past the end of the fade, so its finishing steps happen while the
        // screen is still alive.
        QTest::qWait(DesktopDashboardScreen::kCrossFadeMs + 100);
        QVERIFY(test::settled([&] { return !screen->isLoading(); }));
    }

    // What the cards paint is readable where a right-to-left reader looks: a figure card's title on
    // the right with its badge on the left, and each quick card's texts in the body colour (the
    // global button style is white on blue).
    void paintedCardsReadRightToLeft() {
        test::AdminEnv env(test::AdminEnv::unreachable);
        auto screen = open();
        const QColor body = theme().textBody;
        for (int i = 0; i < 4; ++i) {
            const QImage card = screen->figureCard(i)->grab().toImage();
            const int w = card.width();
            const QRect titleBand(0, 12, w, 24);
            // Checks the right 40% of the title band: a card 300 wide is searched from x 180 for
            // 120 pixels. More than 20 matches are asked for, so a few stray edge pixels cannot
            // pass as a title.
            QVERIFY2(pixelsNear(card, QRect(w * 6 / 10, 12, w * 4 / 10, 24), body) > 20,
                     qPrintable(u"figure card "_s + QString::number(i)));
            // The left 40% must hold no pixel near the body colour, so a title drawn on the wrong
            // side fails, as would a badge in that colour. The middle 20% is left out of both
            // checks.
            QCOMPARE(pixelsNear(card, QRect(0, titleBand.top(), w * 4 / 10, titleBand.height()), body), 0);
        }
        for (int i = 0; i < 7; ++i) {
            QPushButton *card = screen->quickCard(i);
            const QImage image = card->grab().toImage();
            // The whole card is searched, because only the colour matters here and not the place.
            // Text left in the global style's white would give too few matches.
            QVERIFY2(pixelsNear(image, image.rect(), body) > 40, qPrintable(card->text()));
        }
    }

    // The top strip runs left to right in the right-to-left page.
    void topStripLeftToRight() {
        test::AdminEnv env(test::AdminEnv::unreachable);
        auto screen = open();
        // The page itself must stay right to left; otherwise the order checked below would say
        // nothing about the strip having its own direction.
        QCOMPARE(screen->layoutDirection(), Qt::RightToLeft);
        QWidget *strip = screen->topStrip();
        auto *clock = strip->findChild<QWidget *>(u"dashboardClock"_s);
        auto *brand = strip->findChild<QWidget *>(u"dashboardBrand"_s);
        auto *logo = strip->findChild<QWidget *>(u"dashboardLogo"_s);
        QVERIFY(clock->x() < brand->x());
        QVERIFY(brand->x() < logo->x());
        // The brand has to take more of the strip's width than the clock.
        QVERIFY(brand->width() > clock->width());
    }
};

// Supplies main() with an application object and runs the class. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestDashboardScreen)
#include "tst_dashboard_screen_e2e.moc"
