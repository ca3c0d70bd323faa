// The real `velmora` executable with a stored session against the clinic server simulator: it
// restores the session into the desktop shell, and a close from the window manager then ends the
// process cleanly (the shell and its screens go before the services they use).
#include "core/storage/secure_store.h"
#include "core/storage/storage_service.h"
#include "support/devserver_fixture.h"
#include "x11_windows.h"

#include <velmora/build_config.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace velmora;
using velmora::test::X11Windows;

namespace {
constexpr int kStartLimitMs = 60000; // a cold start in a loaded CI machine, not a performance bound
constexpr int kExitLimitMs = 30000;

bool logHasPath(const Json &log, const std::string &path) {
    for (const Json &entry : log)
        if (entry.value("path", std::string()) == path)
            return true;
    return false;
}
} // namespace

class HostCloseAfterSignInTest : public QObject {
    Q_OBJECT

    KeychainSecureStore m_keychain{QString::fromUtf8(build::kKeychainService)};

  private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QFAIL("DISPLAY is not set: this test needs the X server that scripts/test starts");
    }
    void cleanup() { QCoro::waitFor(m_keychain.remove(StorageKeys::authToken)); }

    void closeAfterSignInExitsCleanly() {
        test::DevServer dev;
        // The executable talks to the address it was built with; scripts/test builds it with the
        // simulator's.
        QVERIFY2(QString::fromUtf8(build::kApiBaseUrl) == dev.apiBase(),
                 qPrintable(u"the client is built for "_s + QString::fromUtf8(build::kApiBaseUrl) +
                            u", the simulator runs at "_s + dev.apiBase()));
        dev.reset();
        const QString token = dev.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                             QString::fromLatin1(test::DevServer::doctorPassword));
        QVERIFY(!token.isEmpty());
        // The stored session, where the client keeps it.
        QCoro::waitFor(m_keychain.write(StorageKeys::authToken, token));
        QVERIFY(!m_keychain.usingMemoryFallback());
        dev.clearLog();

        QTemporaryDir home;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        env.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VELMORA_HOST_BINARY), {});
        QVERIFY(process.waitForStarted(kExitLimitMs));
        const auto stop = qScopeGuard([&process] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(kExitLimitMs);
            }
        });

        X11Windows x11;
        QVERIFY(x11.isConnected());
        unsigned long window = 0;
        QElapsedTimer clock;
        clock.start();
        // The session is verified after the boot splash; the shell follows the answer at once.
        while (clock.elapsed() < kStartLimitMs && process.state() == QProcess::Running) {
            if (!window) {
                const auto windows = x11.normalWindowsOf(process.processId());
                if (!windows.empty())
                    window = windows.front();
            }
            if (window && logHasPath(dev.log(), "/api/v1/auth/me"))
                break;
            process.waitForFinished(100);
        }
        QVERIFY2(window, process.readAllStandardError().constData());
        QVERIFY2(logHasPath(dev.log(), "/api/v1/auth/me"), "the stored session was never verified");
        // Let the shell come up and the sync worker's first pass run.
        process.waitForFinished(1500);
        QCOMPARE(process.state(), QProcess::Running);

        QVERIFY(x11.requestClose(window));
        QVERIFY2(process.waitForFinished(kExitLimitMs), "the host did not end after its window closed");
        const QByteArray errors = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit, errors.constData());
        QCOMPARE(process.exitCode(), 0);
        // The session survives a close: the next start restores it again.
        QCOMPARE(QCoro::waitFor(m_keychain.read(StorageKeys::authToken)).value_or(QString()), token);
    }
};

QTEST_GUILESS_MAIN(HostCloseAfterSignInTest)
#include "tst_host_close_after_sign_in.moc"
