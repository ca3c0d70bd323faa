// The shell's manual synchronisation, database backup and registration callback, with the module's
// own offline store behind them (database and Documents in a temporary folder).
#include "core/constants/desktop_theme.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "features/doctor_desktop/layout/desktop_shell.h"
#include "features/doctor_desktop/layout/desktop_window_menu_bar.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "support/auth_test_env.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// The tests read results from two places outside the shell: the message bar's last message, and
// services fetched with sl() from the registry that init() makes anew for each test.
class TstShellSyncBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AuthRegistry> m_registry;
    std::unique_ptr<AuthController> m_auth;

    // Unlike a keyboard test, this needs no active window: the tests click a button, trigger an
    // action or call a callback directly.
    std::unique_ptr<DesktopShell> makeShell(const QString &role) {
        UserModel u;
        u.id = 1;
        u.name = u"د. أحمد علي"_s;
        u.role = role;
        auto shell = std::make_unique<DesktopShell>(u, *m_auth);
        shell->resize(1280, 720);
        shell->show();
        return shell;
    }

    // An empty string when no message was shown, so a comparison fails cleanly instead of reading
    // an empty optional.
    QString lastText() {
        const auto shown = MessageBar::lastShown();
        return shown ? shown->text : QString();
    }

  private slots:
    void initTestCase() { DesktopTheme::apply(*qApp); }
    // Clearing the last message matters to the backup tests, which wait until one exists: a
    // message left by an earlier test would end their wait at once.
    void init() {
        Dialogs::resetTestHook();
        MessageBar::clearLastShown();
        m_registry = std::make_unique<test::AuthRegistry>(test::refusedApiBase());
        m_auth = sl().create<AuthController>();
    }
    void cleanup() {
        m_auth.reset();
        m_registry.reset();
    }

    // The offline row has 3 operations pending, so it also shows that the missing connection is
    // reported ahead of the count. With nothing pending a pass is still requested, since
    // `requested` follows the connection and not the count.
    void manualSync_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("requested");
        QTest::newRow("offline") << false << 3 << u"لا يوجد اتصال بالشبكة. اتصل بالإنترنت ثم أعد المحاولة."_s
                                 << false;
        QTest::newRow("nothing pending") << true << 0 << u"لا توجد عمليات معلّقة للرفع."_s << true;
        QTest::newRow("two pending") << true << 2 << u"جارٍ رفع 2 عملية محلية إلى الخادم…"_s << true;
    }
    void manualSync() {
        QFETCH(bool, online);
        QFETCH(int, pending);
        QFETCH(QString, expected);
        QFETCH(bool, requested);
        auto shell = makeShell(u"secretary"_s);
        auto &status = sl().get<DesktopSyncStatusService>();
        // Connectivity is set by hand, so the result does not depend on the network of the machine
        // running the test.
        status._applyConnectivity(online ? std::vector{ConnectivityKind::wifi}
                                         : std::vector{ConnectivityKind::none});
        status.setPendingOutgoing(pending);
        auto &worker = sl().get<DesktopSyncWorker>();
        // The spy is attached after the state is set and before the click, so signals emitted
        // during the set-up are not counted.
        QSignalSpy passes(&worker, &DesktopSyncWorker::passFinished);
        QTest::mouseClick(shell->manualSyncButton(), Qt::LeftButton);
        QCOMPARE(lastText(), expected);
        QCOMPARE(MessageBar::lastShown()->durationMs, online ? 3000 : 4000);
        // The message reports the count of the click; the pass itself runs on.
        if (requested) {
            // At least one, not exactly one: the test asks only that the click leads to a finished
            // pass, and further passes do no harm.
            QTRY_VERIFY_WITH_TIMEOUT(passes.count() >= 1, 5000);
        } else {
            // An absence cannot be waited for, so the event loop runs for 300 ms to give an
            // unwanted pass time to show up.
            QTest::qWait(300);
            QCOMPARE(passes.count(), 0);
        }
    }

    void backupWritesACopyUnderDocuments() {
        auto shell = makeShell(u"doctor"_s);
        shell->menuBar()->backupAction()->trigger();
        // The backup's outcome is known only through its message, so the test runs the event loop
        // until one appears, for up to 10 seconds.
        QVERIFY(test::waitUntil([&] { return MessageBar::lastShown().has_value(); }, 10000));
        const auto shown = *MessageBar::lastShown();
        QCOMPARE(shown.kind, MessageKind::success);
        QCOMPARE(shown.durationMs, 5000);
        QVERIFY2(shown.text.startsWith(u"تم حفظ النسخة الاحتياطية:\n"_s), qPrintable(shown.text));
        // Takes everything after the first line break: "title:\n/a/b" gives "/a/b". The path shown
        // to the user is thus checked against the file on disk.
        const QString path = shown.text.section(u'\n', 1);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QVERIFY(path.contains(u"/Documents/ZAN_DOCTOR_Backups/"_s));
    }

    void backupFailureIsShownWithItsText() {
        // A file where the backup folder should be: the copy cannot be written.
        const QString documents = sl().get<DesktopLocalDatabase>().documentsFolder();
        // Opening the blocker creates the file but not its parent folders, so Documents has to
        // exist first.
        QDir().mkpath(documents);
        QFile blocker(documents + u"/ZAN_DOCTOR_Backups"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto shell = makeShell(u"secretary"_s);
        shell->menuBar()->backupAction()->trigger();
        QVERIFY(test::waitUntil([&] { return MessageBar::lastShown().has_value(); }, 10000));
        const auto shown = *MessageBar::lastShown();
        QCOMPARE(shown.kind, MessageKind::error);
        QVERIFY2(shown.text.startsWith(u"تعذر إنشاء النسخة الاحتياطية: "_s), qPrintable(shown.text));
        // The prefix alone would satisfy startsWith; the extra length proves that a reason follows
        // it.
        QVERIFY(shown.text.size() > QStringLiteral("تعذر إنشاء النسخة الاحتياطية: ").size());
    }

    // The nonce is read after the shell is built, so only the callback's own step counts: exactly
    // one more, along with a move to the entry at index 1.
    void registrationAsksForAPatientsListRefresh() {
        auto shell = makeShell(u"doctor"_s);
        auto &status = sl().get<DesktopSyncStatusService>();
        const int before = status.patientsListRefreshNonce();
        shell->registrationCallback()();
        QCOMPARE(shell->selectedIndex(), 1);
        QCOMPARE(status.patientsListRefreshNonce(), before + 1);
    }
};

QTEST_MAIN(TstShellSyncBackup)
#include "tst_shell_sync_backup.moc"
