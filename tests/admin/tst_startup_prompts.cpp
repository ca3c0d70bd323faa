// The shell's start-up prompts against the simulator: a doctor gets the pending announcement, then
// the update offer once it is closed, then the greeting hook; a secretary only the offer; a shell
// that goes away during the announcement offers nothing. Also the updates page and the help cards.
// Offscreen.
#include "admin_test_env.h"
#include "core/constants/desktop_theme.h"
#include "core/services/announcement_popup_service.h"
#include "core/widgets/announcement_popup_dialog.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/modal_layer.h"
#include "features/doctor_desktop/app/doctor_desktop_app.h"
#include "features/doctor_desktop/layout/desktop_shell.h"
#include "features/doctor_desktop/layout/desktop_window_menu_bar.h"
#include "features/doctor_desktop/screens/updates/desktop_updates_screen.h"
#include "features/doctor_desktop/widgets/desktop_help_dialogs.h"
#include "platform/platform_services.h"

#include <velmora/build_config.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the user handed to a shell. Any role other than "doctor" falls to the second set of
// values, so "secretary" gets id 2 and the second phone.
UserModel userWithRole(const QString &role) {
    UserModel u;
    u.id = role == u"doctor"_s ? 1 : 2;
    u.name = role == u"doctor"_s ? u"د. أحمد الكعبي"_s : u"زينب حسن"_s;
    u.phone = role == u"doctor"_s ? u"07700000001"_s : u"07700000002"_s;
    u.role = role;
    return u;
}

// Builds one announcement entry as the server would send it. The id becomes part of the title, so
// announcement(7) is titled "إعلان 7" and a test can tell from the title which entry was shown. A
// null media or link leaves its key out of the object instead of sending a JSON null.
Json announcement(int id, const char *mediaUrl = nullptr, const char *link = nullptr) {
    Json e{{"id", id}, {"title", "إعلان " + std::to_string(id)}, {"body", "نص"}, {"target", "all"}};
    if (mediaUrl)
        e["media_url"] = mediaUrl;
    if (link)
        e["link_url"] = link;
    return e;
}

// Builds an update manifest holding just the keys a test needs: manifest("1.4.0", "1.5", nullptr)
// has a latest version and a minimum but no download_url key at all, which is how the tests stage
// an update without an address.
Json manifest(const char *latest, const char *minimum = nullptr, const char *download = nullptr) {
    Json m{{"latest_version", latest}};
    if (minimum)
        m["min_supported_version"] = minimum;
    if (download)
        m["download_url"] = download;
    return m;
}

// Lists the kinds of the recorded dialog requests in the order they were made, so one comparison
// checks both which dialogs came up and their sequence.
QStringList kinds() {
    QStringList out;
    for (const auto &r : Dialogs::testHook().requests)
        out << r.kind;
    return out;
}

// Searches the whole tree below root by object name and type. The result is null when nothing
// matches, which some tests use to prove that a button is absent.
template <class W> W *named(QWidget &root, const QString &name) {
    return root.findChild<W *>(name);
}

// Outside a running event loop, closed layers wait hidden for their deferred deletion.
template <class W> W *shown(QWidget &root) {
    // A plain findChild could return a layer that is already closed, so visibility decides here. A
    // widget whose window has not been shown yet does not count as visible either.
    for (W *w : root.findChildren<W *>()) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}

} // namespace

// Fixture for the start-up prompts and the cards around them. One platform object and one link
// recorder serve the whole run and are wiped between tests, while each test builds its own
// AdminEnv before any widget, so that the widgets are destroyed before the environment they talk
// to.
class TstStartupPrompts : public QObject {
    Q_OBJECT
    PlatformServices m_services;
    // Stands in for the system's link opener: it records each address in opened, and succeed sets
    // whether opening is reported as having worked.
    test::RecordingLinks m_links;
    // Held by the fixture because the shell takes the controller by reference. cleanup() drops it
    // after the test's locals are gone, so it outlives the shell.
    std::unique_ptr<AuthController> m_auth;

    // Returns a shell that is already shown, so its first frame can be drawn as soon as events are
    // processed. Callers create the AdminEnv first and attach their signal spy right after this
    // call, before any waiting, or the greeting could slip by unseen. Tests that need the time
    // before the first frame build the shell themselves.
    std::unique_ptr<DesktopShell> makeShell(const QString &role) {
        m_auth = sl().create<AuthController>();
        auto shell = std::make_unique<DesktopShell>(userWithRole(role), *m_auth);
        shell->resize(1280, 720);
        shell->show();
        return shell;
    }

  private slots:
    // Sets the installed version that the manifests are measured against: with 1.4.0 installed, a
    // latest version of 1.5.0 is newer and a minimum of 1.5 is not met. The build number shows up
    // again in the about card as "1.4.0 (57)".
    void initTestCase() {
        DesktopTheme::apply(*qApp);
        m_services.appVersion = u"1.4.0"_s;
        m_services.appBuildNumber = u"57"_s;
        m_services.links = &m_links;
        // The platform is registered by address, so it must be unregistered before this fixture
        // object goes away.
        setPlatform(&m_services);
    }
    void cleanupTestCase() { setPlatform(nullptr); }
    // Runs before each test and each data row. With the hook enabled, dialogs are recorded and
    // answered instead of being shown; tests that need the real layer reset the hook again.
    // Clearing the opened links lets a test expect an exact count, such as one.
    void init() {
        Dialogs::resetTestHook();
        Dialogs::testHook().enabled = true;
        MessageBar::clearLastShown();
        m_links.opened.clear();
        m_links.succeed = true;
    }
    // Runs even when a check has failed and left the test early, so neither the controller nor the
    // hook's settings reach the next test.
    void cleanup() {
        m_auth.reset();
        Dialogs::resetTestHook();
    }

    void aDoctorGetsAnnouncementThenOfferThenGreeting() {
        test::AdminEnv o;
        // The entry sits under the mobile placement, so this also checks that the desktop shell
        // shows a popup published there.
        o.server.setAnnouncements(Json{{"doctor_mobile_popup", Json::array({announcement(7)})}});
        o.server.setManifest(manifest("1.5.0", nullptr, "https://zandoctor.example/download"));
        // The answers are used up in order, one per dialog: the click outside closes the
        // announcement, then index 1 presses the second of the offer's two buttons, the download.
        Dialogs::testHook().presses = {ModalLayer::kOutside, 1};
        auto shell = makeShell(u"doctor"_s);
        // The greeting is the last step of the sequence, so once it arrives both dialogs have been
        // dealt with and the records can be compared without further waiting.
        QSignalSpy greeting(shell.get(), &DesktopShell::welcomeGreetingDue);
        QVERIFY(greeting.wait(10000));
        QCOMPARE(kinds(), (QStringList{u"announcement"_s, u"offer"_s}));
        const auto &offer = Dialogs::testHook().requests.at(1);
        QCOMPARE(offer.title, u"تحديث متوفر"_s);
        QCOMPARE(
            offer.text,
            u"توفرت نسخة جديدة من البرنامج (1.5.0). يُنصح بتحديث النظام للاستفادة من التحسينات والإصلاحات."_s);
        QCOMPARE(offer.buttons, (QStringList{u"لاحقاً"_s, u"تحميل التحديث"_s}));
        QCOMPARE(Dialogs::testHook().requests.at(0).title, u"إعلان 7"_s);
        // Closed by a click outside: remembered all the same.
        QCOMPARE(o.registry->storage().getAnnouncementPopupLastDismissedId(), std::optional<qint64>(7));
        // "تحميل التحديث" opened the page.
        QCOMPARE(m_links.opened.size(), size_t(1));
        QCOMPARE(m_links.opened.front(), QUrl(u"https://zandoctor.example/download"_s));
        // Every placement was asked, together, while the first frame was drawn; the manifest once then
        // and once more after the announcement was closed.
        QCOMPARE(o.requests(u"GET"_s, u"announcements"_s).size(), 3);
        QCOMPARE(o.requests(u"GET"_s, u"desktop-app/manifest"_s).size(), 2);
    }

    // The reads go out while the window is still to be drawn; what they bring waits for its first frame.
    void theReadsPrecedeTheFirstFrameButNothingShowsBeforeIt() {
        test::AdminEnv o;
        o.server.setAnnouncements(Json{{"all_screens", Json::array({announcement(5)})}});
        o.server.setManifest(manifest("1.5.0"));
        m_auth = sl().create<AuthController>();
        // Built by hand because makeShell() would show the window at once, and this test needs the
        // stretch before that.
        auto shell = std::make_unique<DesktopShell>(userWithRole(u"doctor"_s), *m_auth);
        shell->resize(1280, 720);
        // Waits until the server has seen three announcement reads and one manifest read, all from
        // a window that has never been shown.
        QVERIFY(test::waitUntil(
            [&] {
                return o.requests(u"GET"_s, u"announcements"_s).size() == 3 &&
                       o.requests(u"GET"_s, u"desktop-app/manifest"_s).size() == 1;
            },
            10000));
        // The requests have reached the server but the replies may still be on their way. The
        // pause lets them arrive, so that an empty record means the prompts were held back and not
        // merely that nothing had been read yet.
        QTest::qWait(100);
        QVERIFY(Dialogs::testHook().requests.isEmpty());
        QSignalSpy greeting(shell.get(), &DesktopShell::welcomeGreetingDue);
        shell->show();
        QVERIFY(greeting.wait(10000));
        QCOMPARE(kinds(), (QStringList{u"announcement"_s, u"offer"_s}));
    }

    // With no announcement due, the offer is made from what was read before the first frame; the
    // real layer shows it only after that frame.
    void theOfferReadBeforeTheFirstFrameShowsAfterIt_data() {
        QTest::addColumn<bool>("secretary");
        QTest::newRow("doctor") << false;
        QTest::newRow("secretary") << true;
    }
    void theOfferReadBeforeTheFirstFrameShowsAfterIt() {
        QFETCH(bool, secretary);
        test::AdminEnv o(secretary ? test::AdminEnv::secretary : test::AdminEnv::doctor);
        o.server.setManifest(manifest("1.5.0", nullptr, "https://zandoctor.example/download"));
        Dialogs::resetTestHook(); // the real layer
        m_auth = sl().create<AuthController>();
        auto shell =
            std::make_unique<DesktopShell>(userWithRole(secretary ? u"secretary"_s : u"doctor"_s), *m_auth);
        shell->resize(1280, 720);
        QVERIFY(test::waitUntil(
            [&] {
                // A secretary must cause no announcement read at all, so zero is expected there
                // against three for the doctor; the manifest is read once for either role.
                return o.requests(u"GET"_s, u"announcements"_s).size() == (secretary ? 0 : 3) &&
                       o.requests(u"GET"_s, u"desktop-app/manifest"_s).size() == 1;
            },
            10000));
        QTest::qWait(100);
        QVERIFY(!shown<ModalLayer>(*shell));
        QSignalSpy greeting(shell.get(), &DesktopShell::welcomeGreetingDue);
        shell->show();
        QVERIFY(test::settled([&] { return shown<ModalLayer>(*shell) != nullptr; }));
        auto *layer = shown<ModalLayer>(*shell);
        // The layer has to cover the whole shell, otherwise parts of the window could still be
        // used behind the open offer.
        QCOMPARE(layer->geometry(), shell->rect());
        QCOMPARE(layer->findChild<QLabel *>(u"dialogTitle"_s)->text(), u"تحديث متوفر"_s);
        QVERIFY(layer->findChild<QLabel *>(u"dialogText"_s)->text().contains(u"(1.5.0)"_s));
        // The greeting is held until the offer is closed. The click on the download button below
        // both opens the address and closes the offer, which releases it.
        QCOMPARE(greeting.count(), 0);
        auto *download = layer->findChild<QPushButton *>(u"dialogButton1"_s);
        QVERIFY(download);
        download->click();
        QVERIFY(greeting.wait(5000));
        QCOMPARE(m_links.opened.size(), size_t(1));
        QCOMPARE(m_links.opened.front(), QUrl(u"https://zandoctor.example/download"_s));
        // Still a single read: with no announcement to close, the offer uses the manifest fetched
        // before the first frame. The second read seen in the announcement test belongs to the
        // time after closing.
        QCOMPARE(o.requests(u"GET"_s, u"desktop-app/manifest"_s).size(), 1);
    }

    void aRequiredUpdateWithoutAddressHasOnlyLater() {
        test::AdminEnv o;
        // The latest version equals the installed 1.4.0, so that value alone would give no offer.
        // The minimum of 1.5 is above 1.4.0 and turns it into a required update, and without a
        // download address there is no second button.
        o.server.setManifest(manifest("1.4.0", "1.5", nullptr));
        auto shell = makeShell(u"doctor"_s);
        QSignalSpy greeting(shell.get(), &DesktopShell::welcomeGreetingDue);
        QVERIFY(greeting.wait(10000));
        QCOMPARE(kinds(), QStringList{u"offer"_s});
        const auto &offer = Dialogs::testHook().requests.at(0);
        QCOMPARE(offer.title, u"تحديث مطلوب"_s);
        QCOMPARE(offer.text, u"نسختك الحالية (1.4.0) أقل من الحد الأدنى المطلوب (1.5). يرجى التحديث فوراً."_s);
        QCOMPARE(offer.buttons, QStringList{u"لاحقاً"_s});
    }

    void aSecretaryGetsNoAnnouncementButTheOffer() {
        test::AdminEnv o(test::AdminEnv::secretary);
        // An announcement is ready on the server, so the empty request list at the end shows that
        // the secretary's shell never asked, not that there was nothing to find.
        o.server.setAnnouncements(Json{{"doctor_desktop_popup", Json::array({announcement(7)})}});
        o.server.setManifest(manifest("2.0.0"));
        auto shell = makeShell(u"secretary"_s);
        QSignalSpy greeting(shell.get(), &DesktopShell::welcomeGreetingDue);
        QVERIFY(greeting.wait(10000));
        QCOMPARE(kinds(), QStringList{u"offer"_s});
        QVERIFY(o.requests(u"GET"_s, u"announcements"_s).isEmpty());
    }

    void aShellGoneDuringTheAnnouncementOffersNothing() {
        test::AdminEnv o;
        o.server.setAnnouncements(Json{{"doctor_desktop_popup", Json::array({announcement(9)})}});
        o.server.setManifest(manifest("9.0.0"));
        Dialogs::resetTestHook(); // the real layer
        auto shell = makeShell(u"doctor"_s);
        QSignalSpy greeting(shell.get(), &DesktopShell::welcomeGreetingDue);
        // Waits for the layer before looking for the popup, so that the shell is destroyed below
        // while the announcement is really open.
        QVERIFY(test::settled([&] { return shell->findChild<ModalLayer *>() != nullptr; }));
        auto *popup = shell->findChild<AnnouncementPopupDialog *>();
        QVERIFY(popup);
        QCOMPARE(named<QLabel>(*popup, u"announcementTitle"_s)->text(), u"إعلان 9"_s);
        // Destroys the shell together with the open popup. The spy survives this and keeps its
        // count.
        shell.reset();
        // Gives any step still queued behind the closed announcement time to run; without the
        // wait, the zero greetings below would prove little.
        QTest::qWait(300);
        QCOMPARE(greeting.count(), 0);
        // Read while the first frame was drawn, never again once the shell was gone.
        QCOMPARE(o.requests(u"GET"_s, u"desktop-app/manifest"_s).size(), 1);
        // Going away with the shell counts as dismissal too, so announcement 9 is remembered
        // although nobody closed it.
        QCOMPARE(o.registry->storage().getAnnouncementPopupLastDismissedId(), std::optional<qint64>(9));
    }

    // The real layer: the barrier closes the announcement, Escape closes the offer.
    void theLayerClosesByClickOutsideAndEscape() {
        test::AdminEnv o;
        o.server.setAnnouncements(Json{{"all_screens", Json::array({announcement(11)})}});
        o.server.setManifest(manifest("1.6.0"));
        Dialogs::resetTestHook();
        auto shell = makeShell(u"doctor"_s);
        QSignalSpy greeting(shell.get(), &DesktopShell::welcomeGreetingDue);
        // The popup must be on screen before the newer manifest is set below. Otherwise the first
        // read could already return 1.7.0 and the test would not show that a second read takes
        // place.
        QVERIFY(test::settled([&] { return shell->findChild<AnnouncementPopupDialog *>() != nullptr; }));
        auto *layer = shell->findChild<ModalLayer *>();
        QCOMPARE(layer->geometry(), shell->rect());
        // A version published while the announcement was open is the one offered.
        o.server.setManifest(manifest("1.7.0"));
        // A point near the corner of the layer, which fills the shell, lies on the barrier and not
        // on the card in the middle.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(4, 4));
        // Waits for a visible layer that has a dialog title, because the announcement's own layer
        // may still exist, hidden, when the offer's layer appears.
        QVERIFY(test::settled([&] {
            auto *l = shown<ModalLayer>(*shell);
            return l && l->findChild<QLabel *>(u"dialogTitle"_s);
        }));
        auto *offerLayer = shown<ModalLayer>(*shell);
        QCOMPARE(offerLayer->findChild<QLabel *>(u"dialogTitle"_s)->text(), u"تحديث متوفر"_s);
        QVERIFY(offerLayer->findChild<QLabel *>(u"dialogText"_s)->text().contains(u"(1.7.0)"_s));
        QTest::keyClick(offerLayer, Qt::Key_Escape);
        QVERIFY(greeting.wait(5000));
        QVERIFY(m_links.opened.empty());
    }

    // The root fetches the manifest in the background for a doctor's shell only; the shell's own
    // offer asks once more for either role.
    void theRootFetchesTheManifestForADoctorOnly_data() {
        QTest::addColumn<bool>("secretary");
        QTest::addColumn<int>("manifestRequests");
        QTest::newRow("doctor") << false << 2;
        QTest::newRow("secretary") << true << 1;
    }
    void theRootFetchesTheManifestForADoctorOnly() {
        QFETCH(bool, secretary);
        test::AdminEnv o(secretary ? test::AdminEnv::secretary : test::AdminEnv::doctor);
        DoctorDesktopApp root;
        root.resize(1280, 720);
        root.show();
        // Restarts the boot timer with no delay, so the splash ends on the next turn of the event
        // loop instead of after its normal time.
        root.bootTimer()->start(0);
        QVERIFY(test::settled([&] { return qobject_cast<DesktopShell *>(root.content()) != nullptr; }));
        // A secretary's shell may be done with its prompts before a spy could be attached: wait for
        // the requests instead, then make sure no further one follows.
        QFETCH(int, manifestRequests);
        const auto manifestRequestCount = [&] {
            return int(o.requests(u"GET"_s, u"desktop-app/manifest"_s).size());
        };
        // Waits for at least the expected number, not exactly that number: a surplus request then
        // reaches the exact comparison below and is reported as a wrong count, not as a timeout.
        // The pause in between catches a late extra one.
        QVERIFY(test::waitUntil([&] { return manifestRequestCount() >= manifestRequests; }, 10000));
        QTest::qWait(300);
        QCOMPARE(manifestRequestCount(), manifestRequests);
    }

    void updatesPage() {
        test::AdminEnv o;
        // The latest version matches the installed one and the minimum is above it, so the page
        // has to report the unmet minimum instead of calling the program up to date.
        Json m = manifest("1.4.0", "1.5", "https://zandoctor.example/download");
        // Markup in the server's text must appear as typed. The checks below look at both the
        // label's format and its unchanged text.
        m["hero_title"] = "<b>إصدار</b>";
        // The blank entry and the null are dropped, so three entries leave one visible line. With
        // the heading that makes the two labels counted below.
        m["highlights"] = Json::array({" ", nullptr, "سرعة أكبر"});
        m["updated_at"] = "2026-12-01";
        o.server.setManifest(m);
        DesktopUpdatesScreen screen;
        screen.resize(900, 700);
        screen.show();
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        QVERIFY(!screen.fromCache());
        QCOMPARE(named<QLabel>(screen, u"updatesStatusTitle"_s)->text(), u"يتطلب الخادم نسخة أحدث"_s);
        QCOMPARE(named<QLabel>(screen, u"updatesStatusText"_s)->text(),
                 u"الحد الأدنى المعلن: 1.5 — يرجى التحديث من الإدارة."_s);
        QCOMPARE(named<QLabel>(screen, u"updatesHeroTitle"_s)->textFormat(), Qt::PlainText);
        QCOMPARE(named<QLabel>(screen, u"updatesHeroTitle"_s)->text(), u"<b>إصدار</b>"_s);
        QCOMPARE(named<QWidget>(screen, u"updatesHighlights"_s)->findChildren<QLabel *>().size(),
                 2); // heading + one line
        named<QPushButton>(screen, u"updatesDownloadButton"_s)->click();
        QCOMPARE(m_links.opened.size(), size_t(1));
        // From here the opener reports failure, so the same button has to show the error message
        // instead of failing silently.
        m_links.succeed = false;
        named<QPushButton>(screen, u"updatesDownloadButton"_s)->click();
        QCOMPARE(MessageBar::lastShown()->text, u"تعذر فتح الرابط"_s);

        // A bad gateway: a wheel past the top reloads and the saved copy is shown as such.
        o.server.failNextRaw(u"desktop-app/manifest"_s, 1, 502, "<html>bad</html>", u"text/html"_s);
        auto *viewport = screen.findChild<QScrollArea *>()->viewport();
        // One wheel step upwards, given as an angle with no pixel distance. The page is already at
        // its top, so there is nothing to scroll and the step asks for a reload.
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        // sendEvent() delivers the event before it returns, so loading must already have begun
        // here, with no wait.
        QVERIFY(screen.isLoading());
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        // The 502 reply carries HTML instead of a manifest, so the page falls back to the copy
        // kept from the first successful load.
        QVERIFY(screen.fromCache());
        QVERIFY(named<QLabel>(screen, u"updatesFromCache"_s));
        // The failed read counts as well: one request for the first load and one for the wheel.
        QCOMPARE(o.requests(u"GET"_s, u"desktop-app/manifest"_s).size(), 2);
        // F5 too.
        screen.activateWindow();
        screen.setFocus();
        QTest::keyClick(&screen, Qt::Key_F5);
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        QCOMPARE(o.requests(u"GET"_s, u"desktop-app/manifest"_s).size(), 3);
        // The failure was set up for a single request, so the read started by F5 gets the real
        // manifest and the page no longer marks its content as a saved copy.
        QVERIFY(!screen.fromCache());
    }

    void updatesPageUpToDateHasNoButton() {
        test::AdminEnv o;
        // Chosen so that comparing versions as text would go wrong: "1.10.0" sorts before "1.9.5"
        // as a string, but part by part 10 is greater than 9, so the installed version is the
        // newer one.
        m_services.appVersion = u"1.10.0"_s;
        o.server.setManifest(manifest("1.9.5", nullptr, "https://zandoctor.example/download"));
        DesktopUpdatesScreen screen;
        screen.show();
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        // Puts back the version the other tests count on, such as the about card's "1.4.0 (57)".
        // It comes after loading has finished and before the comparisons, so a failed comparison
        // cannot leave 1.10.0 behind.
        m_services.appVersion = u"1.4.0"_s;
        QCOMPARE(named<QLabel>(screen, u"updatesStatusTitle"_s)->text(),
                 u"أنت على أحدث نسخة معلنة من الخادم (أو أحدث)."_s);
        // The manifest does carry a download address, so the button is missing because no update
        // is due, not because there is nowhere to go.
        QVERIFY(!named<QPushButton>(screen, u"updatesDownloadButton"_s));
    }

    void aboutCard_data() {
        QTest::addColumn<QString>("manifest"); // JSON or empty for none
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("button");
        // With no manifest set on the server, the card has to settle on a dash for the latest
        // version, with no note and no button.
        QTest::newRow("no manifest") << QString() << u"—"_s << QString() << false;
        QTest::newRow("minimum newer, no address")
            << u"{\"latest_version\":\"1.4.0\",\"min_supported_version\":\"1.5.0\"}"_s << u"1.4.0"_s
            << u"يتطلب الخادم تحديثاً إلزامياً. الحد الأدنى: 1.5.0"_s << false;
        // A two-part version must compare properly with the three-part installed one: 1.6 is newer
        // than 1.4.0. Together with an address this gives both the note and the button.
        QTest::newRow("newer with address")
            << u"{\"latest_version\":\"1.6\",\"download_url\":\"https://zandoctor.example/download\"}"_s
            << u"1.6"_s << u"توفرت نسخة جديدة. يُنصح بالتحديث للاستفادة من التحسينات وإصلاحات الأمان."_s
            << true;
    }
    void aboutCard() {
        test::AdminEnv o;
        // The fetched variable hides the manifest() helper inside this function, so the rows hold
        // JSON text that is parsed here.
        QFETCH(QString, manifest);
        if (!manifest.isEmpty())
            o.server.setManifest(*parseJson(manifest));
        DesktopAboutCard card;
        card.show(); // on screen while it loads, as in the layer
        QSignalSpy loaded(&card, &DesktopAboutCard::loaded);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(named<QLabel>(card, u"aboutInstalled"_s)->text(), u"نسخة التطبيق الحالية: 1.4.0 (57)"_s);
        // The loaded content shows, and the card grew to hold it down to its close button.
        QVERIFY(named<QLabel>(card, u"aboutInstalled"_s)->isVisible());
        // The button's rectangle is translated into the card's coordinates and must lie entirely
        // inside the card. A card that kept its size from the loading state would cut the button
        // off.
        auto *close = named<QPushButton>(card, u"helpClose"_s);
        QVERIFY(card.rect().contains(QRect(close->mapTo(&card, QPoint()), close->size())));
        QFETCH(QString, latest);
        QCOMPARE(named<QLabel>(card, u"aboutLatest"_s)->text(), u"آخر نسخة معلنة على الخادم: "_s + latest);
        QFETCH(QString, note);
        QCOMPARE(card.note(), note);
        QFETCH(bool, button);
        QCOMPARE(card.updateButton() != nullptr, button);
    }

    void supportCardCopiesExactly() {
        test::AdminEnv o;
        DesktopSupportCard card;
        QCOMPARE(named<QLabel>(card, u"supportEmail"_s)->text(), QString::fromUtf8(build::kSupportEmail));
        // A known value goes onto the clipboard before each copy, so a copy that did nothing
        // cannot pass on text left there earlier.
        QGuiApplication::clipboard()->setText(u"sentinel"_s);
        card.copyEmail();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(build::kSupportEmail));
        QCOMPARE(MessageBar::lastShown()->text, u"تم نسخ البريد"_s);
        QCOMPARE(MessageBar::lastShown()->durationMs, 4000);
        QGuiApplication::clipboard()->setText(u"sentinel"_s);
        card.copyPhone();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(build::kSupportDialogPhoneNumber));
        QCOMPARE(MessageBar::lastShown()->text, u"تم نسخ الرقم"_s);
    }

    void theMenuOpensTheHelpCards() {
        test::AdminEnv o;
        auto shell = makeShell(u"secretary"_s);
        QSignalSpy greeting(shell.get(), &DesktopShell::welcomeGreetingDue);
        // Start-up has to be finished before the records are cleared, or a late prompt would be
        // counted among the two help cards.
        QVERIFY(greeting.wait(10000));
        Dialogs::testHook().requests.clear();
        QTest::mouseClick(shell->menuBar()->supportButton(), Qt::LeftButton);
        QTest::mouseClick(shell->menuBar()->aboutButton(), Qt::LeftButton);
        QVERIFY(test::settled([&] { return Dialogs::testHook().requests.size() == 2; }));
        QCOMPARE(kinds(), (QStringList{u"support"_s, u"about"_s}));
        QCOMPARE(Dialogs::testHook().requests.at(0).title, u"الدعم الفني"_s);
        QCOMPARE(Dialogs::testHook().requests.at(1).title, u"حول البرنامج"_s);

        // The real layer: "إغلاق" closes the support card.
        Dialogs::resetTestHook();
        QTest::mouseClick(shell->menuBar()->supportButton(), Qt::LeftButton);
        // Looked up straight after the click with no waiting, so the card has to be created and
        // shown while the click is being handled.
        auto *card = shell->findChild<DesktopSupportCard *>();
        QVERIFY(card && card->isVisible());
        card->findChild<QPushButton *>(u"helpClose"_s)->click();
        // The closed card may still exist, hidden, until its deferred deletion, so the test asks
        // for no visible card and not for none at all.
        QVERIFY(test::settled([&] { return !shown<DesktopSupportCard>(*shell); }));
    }

    // Pairs a media path with the state the dialog should settle in. A missing file, a truncated
    // one and one over the byte cap all end as broken, while a large but acceptable picture is
    // scaled down and still counts as a picture.
    void announcementMedia_data() {
        QTest::addColumn<QString>("media");
        QTest::addColumn<int>("expected");
        QTest::newRow("no media") << QString() << int(AnnouncementPopupDialog::Media::megaphone);
        QTest::newRow("png") << u"/media/picture.png"_s << int(AnnouncementPopupDialog::Media::picture);
        QTest::newRow("gif") << u"/media/animation.gif"_s << int(AnnouncementPopupDialog::Media::animation);
        QTest::newRow("404") << u"/media/missing.png"_s << int(AnnouncementPopupDialog::Media::broken);
        QTest::newRow("truncated") << u"/media/truncated.png"_s
                                   << int(AnnouncementPopupDialog::Media::broken);
        QTest::newRow("over the byte cap")
            << u"/media/oversized.png"_s << int(AnnouncementPopupDialog::Media::broken);
        QTest::newRow("large jpeg, scaled")
            << u"/media/large.jpg"_s << int(AnnouncementPopupDialog::Media::picture);
    }
    void announcementMedia() {
        test::AdminEnv o;
        QFETCH(QString, media);
        // The temporary UTF-8 bytes live until the end of this statement, and announcement()
        // copies them into the JSON before then, so the pointer is not used after they are gone.
        Json body = Json::array({announcement(5, media.isEmpty() ? nullptr : media.toUtf8().constData(),
                                              "https://zandoctor.example/news")});
        const auto items = AnnouncementPopupService::candidates(body);
        QCOMPARE(items.size(), 1);
        AnnouncementPopupDialog dialog(items.first(), false);
        dialog.show();
        // Loading is the one state that is not final, so leaving it means the download and
        // decoding have succeeded or failed. The limit is generous because some rows involve large
        // files.
        QVERIFY(
            test::settled([&] { return dialog.media() != AnnouncementPopupDialog::Media::loading; }, 20000));
        QFETCH(int, expected);
        QCOMPARE(int(dialog.media()), expected);
        if (dialog.media() == AnnouncementPopupDialog::Media::picture) {
            const QSize shown = dialog.shownPictureSize();
            QVERIFY(shown.height() <= AnnouncementPopupDialog::kMediaMaxHeight);
            QVERIFY(shown.width() <= AnnouncementPopupDialog::kMaxWidth);
        }
        // QMovie cannot report a frame count for every format or moment, so a running animation is
        // accepted in place of the expected two frames.
        if (dialog.media() == AnnouncementPopupDialog::Media::animation)
            QVERIFY(dialog.movie()->frameCount() == 2 || dialog.movie()->state() == QMovie::Running);
        // The link must work whatever became of the media, including the broken rows.
        dialog.linkButton()->click();
        QCOMPARE(m_links.opened.size(), size_t(1));
    }

    void onlyWebLinksAreOpened_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << u"https://zandoctor.example/a"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    }
    // Needs no server: the dialog is built straight from an item that has a link and no media.
    void onlyWebLinksAreOpened() {
        AnnouncementPopupItem item;
        item.id = 3;
        item.title = u"t"_s;
        QFETCH(QString, link);
        item.linkUrl = link;
        AnnouncementPopupDialog dialog(item, false);
        dialog.linkButton()->click();
        QFETCH(bool, opened);
        // Compares whether anything was opened with the row's expectation: the https address
        // reaches the link recorder, while the file and javascript addresses must never get that
        // far.
        QCOMPARE(!m_links.opened.empty(), opened);
        // The button stays usable after the click, whether the link was opened or refused.
        QVERIFY(dialog.linkButton()->isEnabled());
    }
};

// The test class is declared in this source file, so its generated meta-object code has to be
// included at the end for the slots and Q_OBJECT to link.
QTEST_MAIN(TstStartupPrompts)
#include "tst_startup_prompts.moc"
