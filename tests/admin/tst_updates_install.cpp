// The updates page with a verified installer: the manifest comes from the shared simulator, the
// installer from a simulator of the test's own over HTTPS (a CA made for this run). A matching file is
// started through a recording platform and the window closes; a file that fails its checks falls back
// to the download page; a manifest read from the cache never offers the installer. Offscreen.
#include "admin_test_env.h"
#include "core/constants/desktop_theme.h"
#include "core/widgets/floating_message_bar.h"
#include "features/doctor_desktop/screens/updates/desktop_updates_screen.h"
#include "platform/platform_services.h"
#include "tls_simulator.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// The one name is used for the file on disk, for the last part of the URL and for the end of the
// path checked after launch, so a match there shows that the served name also names the local
// copy.
const QString kInstallerName = u"ZanDoctorSetup.exe"_s;

// Stands in for the system's launcher. It keeps the path and answers true, so the screen follows
// its success road although no process is started.
class RecordingInstaller : public InstallerPlatform {
  public:
    QStringList started;
    bool startInstaller(const QString &path) override {
        started << path;
        return true;
    }
};

} // namespace

class TstUpdatesInstall : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The reference bytes. The served file, the manifest's size and its hash all come from this
    // array, so a change to one of them has to be made here.
    QByteArray m_installer;
    std::unique_ptr<test::TlsSimulator> m_tls;
    PlatformServices m_services;
    RecordingInstaller m_platform;
    test::RecordingLinks m_links;

    // Builds the answer that makes an update available: 9.0.0 is above the running 1.4.0 set in
    // initTestCase. The size is the true one, which leaves the URL and the hash as the two things
    // a test can spoil. The simulator must be created first, because url() is called on it.
    Json manifestWith(const QString &urlPath, const QByteArray &sha) const {
        return Json{{"latest_version", "9.0.0"},
                    {"download_url", "https://zandoctor.example/download"},
                    {"installer_url", m_tls->url(urlPath).toString().toStdString()},
                    {"installer_size", m_installer.size()},
                    {"installer_sha256", sha.toHex().toStdString()}};
    }

  private slots:
    // The order matters. Test mode comes first so that AppDataLocation points away from the user's
    // real data. The certificates must exist before the server starts with them, and the CA is
    // trusted before the first download is tried.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        DesktopTheme::apply(*qApp);
        QVERIFY(m_dir.isValid());
        QVERIFY(test::makeTestCertificates(m_dir.path()));
        QVERIFY(QDir(m_dir.path()).mkpath(u"downloads"_s));
        // 700 * 1024 filler bytes plus the 7 of the tail give 716,807 bytes, the number the
        // manifest carries as installer_size.
        m_installer = QByteArray(700 * 1024, 'i') + "velmora";
        QFile file(m_dir.filePath(u"downloads/"_s + kInstallerName));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_installer) == m_installer.size());
        // Closing flushes what QFile still buffers, so the server reads the whole file from disk.
        file.close();
        m_tls = std::make_unique<test::TlsSimulator>();
        QVERIFY(m_tls->start(m_dir.filePath(u"server.pem"_s), m_dir.filePath(u"server.key"_s),
                             m_dir.filePath(u"downloads"_s)));
        QVERIFY(test::trustTestCa(m_dir.filePath(u"ca.pem"_s)));
        m_services.appVersion = u"1.4.0"_s;
        m_services.installer = &m_platform;
        m_services.links = &m_links;
        // The platform is handed over as a raw pointer to a member, and that member points at two
        // more. They stay valid until cleanupTestCase takes the pointer back.
        setPlatform(&m_services);
    }
    void cleanupTestCase() {
        setPlatform(nullptr);
        m_tls.reset();
    }
    // The recorders and the last message outlive a test, so without this a data row would also
    // count the launches and links of the row before it.
    void init() {
        m_platform.started.clear();
        m_links.opened.clear();
        MessageBar::clearLastShown();
    }

    void verifiedInstallerStartsAndTheWindowCloses() {
        test::AdminEnv o;
        const QByteArray sha = QCryptographicHash::hash(m_installer, QCryptographicHash::Sha256);
        o.server.setManifest(manifestWith(u"/downloads/"_s + kInstallerName, sha));
        DesktopUpdatesScreen screen;
        screen.show();
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        // Holds because the manifest came fresh from the simulator. The two buttons exclude each
        // other: with an offer the page shows the install button and no download button.
        QVERIFY(screen.installerOffer());
        auto *install = screen.findChild<QPushButton *>(u"updatesInstallButton"_s);
        QVERIFY(install && install->isEnabled());
        QVERIFY(!screen.findChild<QPushButton *>(u"updatesDownloadButton"_s));

        // The spy is attached before the click so that the signal cannot slip by while the test
        // waits for the download to begin.
        QSignalSpy started(&screen, &DesktopUpdatesScreen::installerStarted);
        install->click();
        QVERIFY(test::settled([&] { return screen.isDownloading(); }));
        QVERIFY(screen.findChild<QProgressBar *>(u"updatesInstallProgress"_s));
        QVERIFY(started.wait(30000));
        QCOMPARE(m_platform.started.size(), 1);
        // The prefix and the suffix together pin the launched file to the updates folder under the
        // application's own data, whatever lies between them.
        QVERIFY(m_platform.started.first().endsWith(u"/updates/"_s + kInstallerName));
        QVERIFY(m_platform.started.first().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        // Retried, since the window may close on a later pass of the event loop than the one that
        // emitted installerStarted.
        QTRY_VERIFY(!screen.isVisible());
        QVERIFY(m_links.opened.empty());
    }

    void failedChecksFallBackToTheDownloadPage_data() {
        QTest::addColumn<QString>("urlPath");
        QTest::addColumn<bool>("rightHash");
        QTest::newRow("wrong hash") << u"/downloads/"_s + kInstallerName << false;
        // The hash is right here, so the address is the only thing that differs from the good case
        // and the refusal has to come from the redirect.
        QTest::newRow("redirect to http") << u"/downloads/to-http/"_s + kInstallerName << true;
    }
    void failedChecksFallBackToTheDownloadPage() {
        QFETCH(QString, urlPath);
        QFETCH(bool, rightHash);
        test::AdminEnv o;
        QByteArray sha = QCryptographicHash::hash(m_installer, QCryptographicHash::Sha256);
        // Flips a single bit of the first byte, for example 0x3a becomes 0x2a. The digest keeps
        // its 32 bytes and stays well formed, so it can fail only in the comparison.
        if (!rightHash)
            sha[0] = char(sha[0] ^ 0x10);
        o.server.setManifest(manifestWith(urlPath, sha));
        DesktopUpdatesScreen screen;
        screen.show();
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        // Must be registered before the install starts. It hides the expected debug line and also
        // demands it: the test fails if no message with this prefix is printed.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^DesktopUpdateInstaller: "_s));
        screen.installUpdate();
        QVERIFY(test::settled([&] { return screen.installFailed(); }, 30000));
        QVERIFY(m_platform.started.isEmpty());
        QVERIFY(screen.isVisible());
        QVERIFY(!screen.findChild<QPushButton *>(u"updatesInstallButton"_s));
        // init() cleared the last message, so this text was shown by the current row.
        QCOMPARE(MessageBar::lastShown()->text, u"تعذر التحقق من ملف التحديث، استخدم التحميل من الموقع."_s);
        auto *browser = screen.findChild<QPushButton *>(u"updatesDownloadButton"_s);
        QVERIFY(browser);
        browser->click();
        QCOMPARE(m_links.opened.size(), size_t(1));
        const QString folder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(u"updates"_s);
        // A refused file must not stay behind. A folder that was never created also gives an empty
        // list, so the check holds whether or not the download got as far as writing.
        QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
    }

    // The installer fields reached the cache with the manifest, but only a fresh answer counts.
    void theCacheNeverOffersTheInstaller() {
        test::AdminEnv o;
        const QByteArray sha = QCryptographicHash::hash(m_installer, QCryptographicHash::Sha256);
        o.server.setManifest(manifestWith(u"/downloads/"_s + kInstallerName, sha));
        {
            // This screen exists only to load the manifest and fill the cache. It does so without
            // being shown, and the scope destroys it before the second screen is built.
            DesktopUpdatesScreen first;
            QVERIFY(test::settled([&] { return !first.isLoading(); }));
            QVERIFY(first.installerOffer());
        }
        // Takes the manifest away, so the next load has to fall back on the cached copy. The
        // fromCache() check below confirms that it did.
        o.server.setManifest(nullptr);
        DesktopUpdatesScreen screen;
        screen.show();
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        QVERIFY(screen.fromCache());
        QVERIFY(!screen.installerOffer());
        QVERIFY(!screen.findChild<QPushButton *>(u"updatesInstallButton"_s));
        // The update is still announced from the cache, but by way of the browser only.
        QVERIFY(screen.findChild<QPushButton *>(u"updatesDownloadButton"_s));
    }
};

QTEST_MAIN(TstUpdatesInstall)
#include "tst_updates_install.moc"
