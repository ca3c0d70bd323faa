// The root view without a server: the boot splash, the first frame, and a failed sign-in.
#include "core/constants/desktop_theme.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_button.h"
#include "features/doctor_desktop/app/desktop_boot_views.h"
#include "features/doctor_desktop/app/doctor_desktop_app.h"
#include "features/doctor_desktop/screens/auth/desktop_login_screen.h"
#include "platform/platform_services.h"
#include "support/auth_test_env.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QVariantAnimation>
#include <QtTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {
// Counts the calls instead of touching a native window. It is a plain copyable object, which
// init() relies on to reset it.
class CountingSplash : public SplashPlatform {
  public:
    int shown = 0;
    int closed = 0;
    void show() override { ++shown; }
    void closeWithFade() override { ++closed; }
};
} // namespace

class TstDoctorDesktopApp : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AuthRegistry> m_registry;
    CountingSplash m_splash;
    PlatformServices m_services;

    // Gives the boot timer a zero interval, so the splash ends on the next pass of the event loop.
    // Anything that reads the timer's real interval has to do so before this call.
    static void endBoot(DoctorDesktopApp &root) { root.bootTimer()->start(0); }

  private slots:
    void initTestCase() {
        DesktopTheme::apply(*qApp);
        m_services.splash = &m_splash;
        setPlatform(&m_services);
    }
    void init() {
        // Assigning a new value zeroes both counters and keeps the address, so the pointer stored
        // in m_services stays good.
        m_splash = CountingSplash{};
        MessageBar::clearLastShown();
        // With an address that refuses connections a sign-in fails quickly, and the tests need no
        // server.
        m_registry = std::make_unique<test::AuthRegistry>(test::refusedApiBase());
    }
    void cleanup() { m_registry.reset(); }
    // The platform pointer refers to a member of this object, so it is withdrawn before the object
    // goes away.
    void cleanupTestCase() { setPlatform(nullptr); }

    void bootSplashComesFirstAndTheSessionWaits() {
        DoctorDesktopApp root;
        root.resize(1280, 720);
        root.show();
        QVERIFY(root.booting());
        auto *splash = qobject_cast<DesktopBootSplash *>(root.content());
        QVERIFY(splash);
        QCOMPARE(splash->findChild<QLabel *>(u"bootTitle"_s)->text(), u"ZAN DOCTOR"_s);
        QCOMPARE(splash->findChild<QLabel *>(u"bootSubtitle"_s)->text(), u"منصة الطبيب — نظام ويندوز"_s);
        // Both texts are drawn light on the navy splash.
        const QImage frame = splash->grab().toImage();
        for (const QString &name : {u"bootTitle"_s, u"bootSubtitle"_s}) {
            const auto *label = splash->findChild<QLabel *>(name);
            const QRect area(label->mapTo(splash, QPoint(0, 0)), label->size());
            QVERIFY2(test::brightestGrey(frame, area) > 200, qPrintable(name));
        }
        QCOMPARE(splash->findChild<QWidget *>(u"bootProgress"_s)->height(), 8);
        QCOMPARE(splash->findChild<QWidget *>(u"bootLogo"_s)->size(), QSize(128, 128));
        QCOMPARE(root.bootTimer()->interval(), 1800);
        QVERIFY(root.bootTimer()->isSingleShot());
        QVERIFY(root.bootTimer()->isActive());

        // The logo grows from 90 % to full size, overshooting on the way.
        QVariantAnimation *grow = splash->logoAnimation();
        QCOMPARE(grow->state(), QAbstractAnimation::Running);
        grow->setCurrentTime(0);
        QCOMPARE(splash->logoScale(), 0.9);
        grow->setCurrentTime(grow->duration() * 6 / 10);
        QVERIFY(splash->logoScale() > 1.0);
        grow->setCurrentTime(grow->duration());
        QCOMPARE(splash->logoScale(), 1.0);

        // No holder (and no session check) until the splash has ended.
        QVERIFY(!root.authController());
        endBoot(root);
        QVERIFY(test::waitUntil([&] { return !root.booting(); }));
        QVERIFY(root.authController());
        // No token stored: straight to the login screen.
        QVERIFY(
            test::waitUntil([&] { return qobject_cast<DesktopLoginScreen *>(root.content()) != nullptr; }));
        QCOMPARE(root.layoutDirection(), Qt::RightToLeft);
    }

    // Decoded on another thread at the module's start and not waited for: the tile shows it once it is
    // there, whether that is before the tile is made or after.
    void bootLogoDecodedAheadReachesTheTile() {
        const auto logoPixels = [](QWidget *tile) {
            const QImage drawn = tile->grab().toImage();
            // Inside the rounded tile, above the logo, at any scale of the animation.
            const QRgb background = drawn.pixel(tile->width() / 2, 12);
            int differing = 0;
            for (int y = DesktopBootSplash::kLogoMargin; y < tile->height() - DesktopBootSplash::kLogoMargin;
                 ++y)
                for (int x = DesktopBootSplash::kLogoMargin;
                     x < tile->width() - DesktopBootSplash::kLogoMargin; ++x)
                    differing += drawn.pixel(x, y) != background;
            return differing;
        };
        DesktopBootSplash shipped; // no decoding started: the tile reads the file itself
        shipped.resize(800, 600);
        shipped.show();
        auto *shippedTile = shipped.findChild<QWidget *>(u"bootLogo"_s);
        const int expected = logoPixels(shippedTile);
        QVERIFY(expected > 500);

        // Read from the sizes the build ships (128 and 256 pixels).
        for (const int side : {128, 256})
            QCOMPARE(QImage(u":/assets/images/logo-%1.png"_s.arg(side)).size(), QSize(side, side));
        DesktopBootSplash::startDecodingLogo();
        DesktopBootSplash splash;
        splash.resize(800, 600);
        splash.show();
        auto *tile = splash.findChild<QWidget *>(u"bootLogo"_s);
        QVERIFY(test::waitUntil([&] { return logoPixels(tile) > expected * 9 / 10; }));
    }

    void firstFrameClosesTheNativeSplashOnce() {
        DoctorDesktopApp root;
        QSignalSpy firstFrame(&root, &DoctorDesktopApp::firstFrameDrawn);
        // Nothing before the first paint.
        QCoreApplication::processEvents();
        // The root exists and events have run, but it was not shown, so nothing could be painted
        // and the native splash has to stay up.
        QCOMPARE(firstFrame.count(), 0);
        QCOMPARE(m_splash.closed, 0);

        root.resize(1280, 720);
        root.show();
        QVERIFY(firstFrame.wait(5000));
        // The native splash is closed by the time the signal has been received, so it stays up
        // until there is something of the application to see.
        QCOMPARE(m_splash.closed, 1);

        // Later frames and rebuilds do not repeat it.
        endBoot(root);
        QVERIFY(
            test::waitUntil([&] { return qobject_cast<DesktopLoginScreen *>(root.content()) != nullptr; }));
        // repaint() paints at once, for the root and for its new content, so both counters would
        // already show a second close when they are read below.
        root.repaint();
        root.content()->repaint();
        QCoreApplication::processEvents();
        QCOMPARE(firstFrame.count(), 1);
        QCOMPARE(m_splash.closed, 1);
    }

    void failedSignInShowsTheErrorAndAFreshLoginScreen() {
        DoctorDesktopApp root;
        root.resize(1280, 720);
        root.show();
        endBoot(root);
        QVERIFY(
            test::waitUntil([&] { return qobject_cast<DesktopLoginScreen *>(root.content()) != nullptr; }));
        // Guarded, so the test can tell later whether the screen was really destroyed.
        QPointer<DesktopLoginScreen> first = qobject_cast<DesktopLoginScreen *>(root.content());

        QList<QString> shown;
        // Connected once the login screen is up. The list therefore holds just the changes caused
        // by the sign-in: the waiting view and then a login screen again.
        connect(&root, &DoctorDesktopApp::contentChanged, this,
                [&](QWidget *w) { shown << QString::fromLatin1(w->metaObject()->className()); });
        // Typed key by key, so the fields hold text that a kept screen would still show after the
        // failure.
        QTest::keyClicks(first->phoneInput(), u"07700000001"_s);
        QTest::keyClicks(first->passwordInput(), u"doctor123"_s);
        QTest::mouseClick(first->submitButton(), Qt::LeftButton);

        QVERIFY(test::waitUntil(
            [&] { return std::holds_alternative<AuthError>(root.authController()->state()); }));
        // Checked right after the error state is seen, which means the new login screen is in
        // place by then.
        QCOMPARE(shown, (QList<QString>{u"velmora::DesktopAuthLoading"_s, u"velmora::DesktopLoginScreen"_s}));
        auto *second = qobject_cast<DesktopLoginScreen *>(root.content());
        QVERIFY(second);
        // The screen typed into was discarded; the new one is empty.
        QTRY_VERIFY(first.isNull());
        QVERIFY(second->phoneInput()->text().isEmpty());
        QVERIFY(second->passwordInput()->text().isEmpty());

        // The text for a connection that could not be made. Here it is written by the application,
        // as no server took part.
        const QString expected = u"تعذر الاتصال بالخادم. تحقق من الشبكة أو من عنوان الـ API في الإعدادات."_s;
        QCOMPARE(MessageBar::lastShown()->text, expected);
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::error);
        QVERIFY(root.messageBar()->isShowing());
        QCOMPARE(root.messageBar()->text(), expected);
        // The bar overlays the bottom of the root, above the content.
        QVERIFY(root.messageBar()->geometry().bottom() < root.height());
        // With a root 720 high the top of the bar has to lie below 360 and its last row above 720,
        // which puts it wholly inside the lower half.
        QVERIFY(root.messageBar()->geometry().top() > root.height() / 2);
    }
};

QTEST_MAIN(TstDoctorDesktopApp)
#include "tst_doctor_desktop_app.moc"
