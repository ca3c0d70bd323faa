// The verified update against the simulator's HTTPS listener: a certificate from a CA made for this
// run (openssl, in a temporary folder) that the test trusts; an installer is kept only when it has
// exactly the announced size and SHA-256, and is checked once more before the platform starts it.
// Faults: wrong hash, short and long bodies, a redirect to plain HTTP, a certificate nobody trusts.
#include "features/doctor_desktop/services/desktop_update_installer.h"
#include "platform/platform_services.h"
#include "support/test_helpers.h"
#include "tls_simulator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Lets the enum be used as a data column and in QFETCH. The macro specialises a Qt template, so it
// has to stand outside any namespace and name the type in full.
Q_DECLARE_METATYPE(velmora::DesktopUpdateInstaller::Outcome)

namespace {

// 1,572,864 + 77 = 1,572,941 bytes, deliberately not a multiple of 4 or of a round block size, so
// the last piece of a transfer is a partial one.
constexpr qint64 kInstallerBytes = 1536 * 1024 + 77;
const QString kInstallerName = u"ZanDoctorSetup.exe"_s;

// Reports success for every start, so a false result from launchVerified() can only come from its
// own check of the file. The list shows whether the platform was reached and with which path.
class RecordingInstaller : public InstallerPlatform {
  public:
    QStringList started;
    bool startInstaller(const QString &path) override {
        started << path;
        return true;
    }
};

} // namespace

// The certificates, the installer and both listeners are made once and shared by all rows. The two
// listeners serve the same folder and differ only in their certificate, so a row that fails on the
// untrusted one fails because of TLS and not because of the content.
class TstUpdateInstaller : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_installer;
    QByteArray m_sha256;
    std::unique_ptr<test::TlsSimulator> m_trusted;
    std::unique_ptr<test::TlsSimulator> m_untrusted;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // The digest is the raw 32 bytes, not hex text. The address is on the trusted listener; a test
    // that needs another one replaces `url` afterwards.
    DesktopInstallerOffer offer(const QString &urlPath, qint64 size, const QByteArray &sha) const {
        DesktopInstallerOffer o;
        o.url = m_trusted->url(urlPath);
        o.size = size;
        o.sha256 = sha;
        return o;
    }

  private slots:
    // The steps depend on each other: the certificates and the file must exist before a listener
    // starts, and the hash is taken from the same bytes that were written. Only ca.pem is trusted,
    // which leaves the rogue certificate without a trusted issuer.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString d = m_dir.path();
        QVERIFY(test::makeTestCertificates(d));
        QVERIFY(QDir(d).mkpath(u"downloads"_s));
        m_installer.resize(kInstallerBytes);
        // Fills whole 32-bit words: 1,572,941 / 4 gives 393,235 words, or 1,572,940 bytes. The
        // last byte keeps whatever resize() left there, which does no harm because the file and
        // the hash are both made from this buffer afterwards.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(m_installer.data()),
                                              m_installer.size() / 4);
        QFile installer(path(u"downloads/"_s + kInstallerName));
        QVERIFY(installer.open(QIODevice::WriteOnly));
        QCOMPARE(installer.write(m_installer), kInstallerBytes);
        installer.close();
        m_sha256 = QCryptographicHash::hash(m_installer, QCryptographicHash::Sha256);

        m_trusted = std::make_unique<test::TlsSimulator>();
        QVERIFY(m_trusted->start(path(u"server.pem"_s), path(u"server.key"_s), path(u"downloads"_s)));
        m_untrusted = std::make_unique<test::TlsSimulator>();
        QVERIFY(m_untrusted->start(path(u"rogue.pem"_s), path(u"rogue.key"_s), path(u"downloads"_s)));

        QVERIFY(test::trustTestCa(path(u"ca.pem"_s)));
    }
    // Stops both listeners before the temporary folder they serve from is removed.
    void cleanupTestCase() {
        m_trusted.reset();
        m_untrusted.reset();
    }

    void offerNeedsAllThreeValid_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        const QByteArray sha = QByteArray(64, 'a');
        // Values are pasted in as raw JSON, so the caller decides on the quotes: 1024 is a number,
        // "\"1024\"" a text. A null QByteArray leaves the key out. The version closes the object,
        // which is why each earlier entry can end in a comma.
        auto doc = [&](const QByteArray &url, const QByteArray &size, const QByteArray &digest) {
            QByteArray out = "{";
            if (!url.isNull())
                out += "\"installer_url\":" + url + ",";
            if (!size.isNull())
                out += "\"installer_size\":" + size + ",";
            if (!digest.isNull())
                out += "\"installer_sha256\":" + digest + ",";
            out += "\"latest_version\":\"2.0.0\"}";
            return out;
        };
        const QByteArray url = "\"https://updates.example/ZanDoctorSetup.exe\"";
        QTest::newRow("valid") << doc(url, "1024", "\"" + sha + "\"") << true;
        // Must decode to the same 32 bytes as the lower-case digest; the test compares both with
        // 0xAA repeated.
        QTest::newRow("upper-case digest") << doc(url, "1024", "\"" + sha.toUpper() + "\"") << true;
        QTest::newRow("http") << doc("\"http://updates.example/a.exe\"", "1024", "\"" + sha + "\"") << false;
        QTest::newRow("no host") << doc("\"https:///a.exe\"", "1024", "\"" + sha + "\"") << false;
        QTest::newRow("user info") << doc("\"https://u:p@updates.example/a.exe\"", "1024", "\"" + sha + "\"")
                                   << false;
        QTest::newRow("no url") << doc(QByteArray(), "1024", "\"" + sha + "\"") << false;
        QTest::newRow("no size") << doc(url, QByteArray(), "\"" + sha + "\"") << false;
        QTest::newRow("size 0") << doc(url, "0", "\"" + sha + "\"") << false;
        QTest::newRow("size as text") << doc(url, "\"1024\"", "\"" + sha + "\"") << false;
        QTest::newRow("size a fraction") << doc(url, "10.5", "\"" + sha + "\"") << false;
        // 1 GiB is 1,073,741,824 bytes, so this is the first size above the limit.
        QTest::newRow("over 1 GiB") << doc(url, "1073741825", "\"" + sha + "\"") << false;
        QTest::newRow("digest 63 digits") << doc(url, "1024", "\"" + sha.left(63) + "\"") << false;
        // The length of 64 is right, so only the check of the characters can refuse it.
        QTest::newRow("digest not hex") << doc(url, "1024", "\"" + QByteArray(64, 'g') + "\"") << false;
        QTest::newRow("no digest") << doc(url, "1024", QByteArray()) << false;
    }
    void offerNeedsAllThreeValid() {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        const std::optional<Json> data = parseJson(json);
        // Shows that the row is well-formed JSON, so an empty offer is a refusal by
        // fromManifestJson() and not a parse error.
        QVERIFY(data);
        const auto offer = DesktopInstallerOffer::fromManifestJson(*data);
        QCOMPARE(offer.has_value(), valid);
        if (valid) {
            QCOMPARE(offer->size, 1024);
            QCOMPARE(offer->sha256, QByteArray(32, char(0xAA)));
        }
    }

    void download_data() {
        QTest::addColumn<QString>("where"); // path on the trusted listener, or "untrusted"
        QTest::addColumn<qint64>("sizeDelta");
        QTest::addColumn<bool>("rightHash");
        QTest::addColumn<DesktopUpdateInstaller::Outcome>("expected");
        using O = DesktopUpdateInstaller::Outcome;
        const QString file = u"/downloads/"_s + kInstallerName;
        QTest::newRow("verified") << file << qint64(0) << true << O::verified;
        QTest::newRow("wrong hash") << file << qint64(0) << false << O::hashMismatch;
        // The delta is added to the real length. With +1 the offer says 1,572,942 and the complete
        // file ends one byte early, a size mismatch. With -1 it says 1,572,940 and the download is
        // given up as too large once the extra byte turns up.
        QTest::newRow("fewer bytes than announced") << file << qint64(1) << true << O::sizeMismatch;
        QTest::newRow("more bytes than announced") << file << qint64(-1) << true << O::tooLarge;
        QTest::newRow("long body") << u"/downloads/long/"_s + kInstallerName << qint64(0) << true
                                   << O::tooLarge;
        // Unlike the row with a delta of +1, the offer is correct here and the transfer itself
        // breaks off, so the outcome is a transfer failure and not a size mismatch.
        QTest::newRow("short body") << u"/downloads/short/"_s + kInstallerName << qint64(0) << true
                                    << O::transferFailure;
        // The request starts on HTTPS, so this covers the check on the redirect target;
        // notHttpsIsNeverRequested covers the first address.
        QTest::newRow("redirect to http")
            << u"/downloads/to-http/"_s + kInstallerName << qint64(0) << true << O::notHttps;
        QTest::newRow("untrusted certificate") << u"untrusted"_s << qint64(0) << true << O::tlsFailure;
        QTest::newRow("missing file")
            << u"/downloads/nothing.exe"_s << qint64(0) << true << O::transferFailure;
    }
    void download() {
        QFETCH(QString, where);
        QFETCH(qint64, sizeDelta);
        QFETCH(bool, rightHash);
        QFETCH(DesktopUpdateInstaller::Outcome, expected);
        QTemporaryDir appData;
        // The folder is only named here, not created; the installer makes it when it needs it.
        const QString folder = appData.filePath(u"updates"_s);
        DesktopUpdateInstaller installer(folder);
        QByteArray sha = m_sha256;
        // Flipping a single bit of one byte is enough: the size still matches, so only the hash
        // comparison can reject the file.
        if (!rightHash)
            sha[5] = char(sha[5] ^ 0x01);
        DesktopInstallerOffer o = offer(where, kInstallerBytes + sizeDelta, sha);
        if (where == u"untrusted"_s)
            o.url = m_untrusted->url(u"/downloads/"_s + kInstallerName);
        qint64 furthest = 0;
        connect(&installer, &DesktopUpdateInstaller::progress, this,
                [&](qint64 received, qint64) { furthest = qMax(furthest, received); });
        // ignoreMessage() also fails the test when the message never comes, so each failing
        // outcome has to log a line. It is not set for the verified row, where no such line is
        // expected.
        if (expected != DesktopUpdateInstaller::Outcome::verified)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^DesktopUpdateInstaller: "_s));
        const auto got = test::await(installer.download(o));
        // A failed download is still a completed call: the reason is in the outcome, and ok() must
        // hold in every row.
        QVERIFY(got.ok());
        const DesktopUpdateInstaller::Result r = *got.value;
        QVERIFY2(r.outcome == expected, qPrintable(r.error));
        // Nothing beyond the announced size is ever taken in.
        QVERIFY(furthest <= o.size);
        // A folder that was never created gives an empty list too, so this also fits downloads
        // refused before anything is written.
        const QStringList left = QDir(folder).entryList(QDir::Files);
        if (expected == DesktopUpdateInstaller::Outcome::verified) {
            QCOMPARE(left, QStringList{kInstallerName});
            QCOMPARE(r.path, QDir(folder).filePath(kInstallerName));
            QFile kept(r.path);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), m_installer);
            QCOMPARE(furthest, kInstallerBytes);
            // Neither the group nor others may read the folder; masking the permissions with those
            // two bits must leave nothing.
            QCOMPARE(QFile::permissions(folder) & (QFile::ReadOther | QFile::ReadGroup),
                     QFile::Permissions());
        } else {
            // A failure must not leave a partial or rejected file behind, nor hand out a path to
            // one.
            QVERIFY2(left.isEmpty(), qPrintable(left.join(u", "_s)));
            QVERIFY(r.path.isEmpty());
        }
    }

    void notHttpsIsNeverRequested() {
        QTemporaryDir appData;
        DesktopUpdateInstaller installer(appData.filePath(u"updates"_s));
        DesktopInstallerOffer o = offer(u"/downloads/"_s + kInstallerName, kInstallerBytes, m_sha256);
        // Name, size and hash are all correct, so the scheme is the only reason left to refuse the
        // offer.
        o.url = QUrl(u"http://127.0.0.1:%1/downloads/%2"_s.arg(m_trusted->httpPort).arg(kInstallerName));
        const auto got = test::await(installer.download(o));
        QVERIFY(got.ok());
        QCOMPARE(got.value->outcome, DesktopUpdateInstaller::Outcome::notHttps);
    }

    // The file is read again right before it starts; one changed since gives no start.
    void launchChecksTheFileAgain() {
        QTemporaryDir appData;
        DesktopUpdateInstaller installer(appData.filePath(u"updates"_s));
        const DesktopInstallerOffer o = offer(u"/downloads/"_s + kInstallerName, kInstallerBytes, m_sha256);
        const auto got = test::await(installer.download(o));
        // The rest of the test needs a verified file on disk; the unchanged file must start first,
        // so that the later refusal can be put down to the edit.
        QVERIFY(got.ok() && got.value->ok());
        RecordingInstaller platform;
        QVERIFY(DesktopUpdateInstaller::launchVerified(got.value->path, o, &platform));
        QCOMPARE(platform.started, QStringList{got.value->path});

        QFile file(got.value->path);
        // ReadWrite keeps the existing content, where WriteOnly alone would empty the file.
        // Overwriting one byte at offset 100 leaves the length at 1,572,941, so a check of the
        // size alone would not notice the change.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(100);
        file.write("X");
        file.close();
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"changed on disk"_s));
        QVERIFY(!DesktopUpdateInstaller::launchVerified(got.value->path, o, &platform));
        // Still the one start from before: the platform was not called for the changed file, which
        // is also deleted so that it cannot be started later.
        QCOMPARE(platform.started.size(), 1);
        QVERIFY(!QFile::exists(got.value->path));
    }
};

// No widgets are used, so a core application is enough; it supplies the event loop that the
// listeners and the downloads run on.
QTEST_GUILESS_MAIN(TstUpdateInstaller)
#include "tst_update_installer.moc"
