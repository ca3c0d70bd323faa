/*
 * Takes an update from a manifest to a started installer in three steps. fromManifestJson() builds
 * the offer, download() streams it into a ".part" file and renames that only once size and digest
 * agree, and launchVerified() checks the finished file again before the platform gets it. While a
 * download waits, cancel() reaches it through m_reply and m_cancelled, and m_running keeps a
 * second one out. Counters, hash and stop reasons live in a shared Transfer, which the coroutine
 * and the reply's slots hold together.
 */
#include "desktop_update_installer.h"

#include "platform/platform_services.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

bool isHttpsWithHost(const QUrl &url) {
    return url.isValid() && url.scheme() == u"https"_s && !url.host().isEmpty() && url.userInfo().isEmpty();
}

// A plain name from the address, so nothing of the server's text can leave the folder.
QString fileNameFor(const QUrl &url) {
    // The first character must be a letter or digit, so ".." and hidden names fail, and 100
    // characters is the longest match. "setup-2.1.exe" is kept, "my setup.exe" becomes
    // "installer". A name ending in ".part" is refused because that suffix marks an unfinished
    // download.
    static const QRegularExpression plain(u"^[A-Za-z0-9][A-Za-z0-9._-]{0,99}$"_s);
    const QString name = url.fileName();
    return plain.match(name).hasMatch() && !name.endsWith(u".part"_s) ? name : u"installer"_s;
}

// State of one download. The flags are set just before the code aborts the reply, because
// afterwards the reply reports only a cancelled operation and the real reason would be lost.
struct Transfer {
    QFile file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 received = 0;
    bool tooLarge = false;
    bool insecureRedirect = false;
    bool diskError = false;
    QStringList tlsErrors;
};

} // namespace

std::optional<DesktopInstallerOffer> DesktopInstallerOffer::fromManifestJson(const Json &data) {
    if (!data.is_object())
        return std::nullopt;
    DesktopInstallerOffer offer;
    const std::optional<QString> url = jsonOptText(data, "installer_url");
    if (!url)
        return std::nullopt;
    // Strict parsing makes a malformed address invalid instead of repairing it, so the check below
    // sees what the manifest really said.
    offer.url = QUrl(url->trimmed(), QUrl::StrictMode);
    if (!isHttpsWithHost(offer.url))
        return std::nullopt;
    const Json &size = jsonAt(data, "installer_size");
    // A fraction such as 5000.0 or a quoted "5000" is refused, since the size is later compared
    // byte for byte.
    if (!size.is_number_integer())
        return std::nullopt;
    offer.size = size.get<std::int64_t>();
    if (offer.size <= 0 || offer.size > kMaxBytes)
        return std::nullopt;
    const std::optional<QString> digest = jsonOptText(data, "installer_sha256");
    static const QRegularExpression hex64(u"^[0-9A-Fa-f]{64}$"_s);
    // The pattern has to come before fromHex(), which skips characters that are not hex digits. 64
    // digits give 32 raw bytes, and comparing bytes makes upper and lower case equal.
    if (!digest || !hex64.match(digest->trimmed()).hasMatch())
        return std::nullopt;
    offer.sha256 = QByteArray::fromHex(digest->trimmed().toLatin1());
    return offer;
}

DesktopUpdateInstaller::DesktopUpdateInstaller(QString folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)) {}

DesktopUpdateInstaller::~DesktopUpdateInstaller() {
    // Runs in the destructor body, while the reply and its manager still exist as members.
    cancel();
}

QString DesktopUpdateInstaller::defaultFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(u"updates"_s);
}

void DesktopUpdateInstaller::cancel() {
    if (m_reply && m_reply->isRunning()) {
        // Set before abort(), because abort() can finish the reply at once and wake the waiting
        // download, which reads this flag. With nothing running the call changes nothing.
        m_cancelled = true;
        m_reply->abort();
    }
}

QCoro::Task<DesktopUpdateInstaller::Result> DesktopUpdateInstaller::download(DesktopInstallerOffer offer) {
    Result result;
    // Tested before any state is touched, so a refused call leaves the running download, its files
    // and its flags alone.
    if (m_running) {
        result.outcome = Outcome::cancelled;
        result.error = u"a download is already running"_s;
        co_return result;
    }
    // An offer can also be filled in by hand, without fromManifestJson(), so the address is tested
    // here too.
    if (!isHttpsWithHost(offer.url)) {
        result.outcome = Outcome::notHttps;
        result.error = u"not an https address"_s;
        co_return result;
    }
    // The installer may be destroyed while the coroutine waits. After the wait, members may be
    // used only while this guard is set.
    QPointer guard(this);
    m_running = true;
    m_cancelled = false;

    const QString folder = m_folder;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString finalPath = QDir(folder).filePath(fileNameFor(offer.url));
    const QString partPath = finalPath + u".part"_s;
    // The earlier installer goes before the new transfer starts, so a failed download leaves no
    // old one behind. It also clears the way for the final rename, as QFile::rename() does not
    // overwrite.
    QFile::remove(finalPath);
    QFile::remove(partPath);

    auto t = std::make_shared<Transfer>();
    t->file.setFileName(partPath);
    if (!t->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // This return skips the common cleanup further down, so the running flag is released here.
        // The outcome stays at its default, transferFailure.
        m_running = false;
        result.error = u"cannot write "_s + partPath + u": "_s + t->file.errorString();
        co_return result;
    }
    t->file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    m_nam = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(offer.url);
    // Every hop is looked at: one that leaves https ends the download.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // The limit is on silence, not on total time: a slow transfer goes on as long as bytes keep
    // arriving within each 60 seconds.
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply *reply = m_nam->get(request);
    m_reply = reply;
    const qint64 expected = offer.size;
    // Under the user-verified policy the reply follows a redirect only after redirectAllowed() is
    // emitted.
    connect(reply, &QNetworkReply::redirected, reply, [reply, t](const QUrl &to) {
        if (isHttpsWithHost(to)) {
            emit reply->redirectAllowed();
        } else {
            t->insecureRedirect = true;
            reply->abort();
        }
    });
    // Reported, never ignored: the handshake then fails.
    connect(reply, &QNetworkReply::sslErrors, reply, [t](const QList<QSslError> &errors) {
        for (const QSslError &e : errors)
            t->tlsErrors << e.errorString();
    });
    // Runs for each readyRead and once more after the reply has finished. After an excess or a
    // disk error it drops whatever else comes in.
    auto take = [this, reply, t, expected] {
        if (!reply->isOpen()) // aborted
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || t->tooLarge || t->diskError)
            return;
        // Counted before hashing and writing, so a chunk that crosses the limit never reaches the
        // disk. With 1000 expected and 900 received, a chunk of 200 gives 1100, and the file stays
        // at 900 bytes.
        t->received += chunk.size();
        if (t->received > expected) {
            t->tooLarge = true; // stop at once, whatever the server still sends
            reply->abort();
            return;
        }
        t->hash.addData(chunk);
        if (t->file.write(chunk) != chunk.size()) {
            t->diskError = true;
            reply->abort();
            return;
        }
        emit progress(t->received, expected);
    };
    connect(reply, &QNetworkReply::readyRead, reply, take);

    co_await qCoro(reply).waitForFinished();
    // Picks up bytes still buffered when the reply finished. Skipped when the owner is gone,
    // because take() emits its progress signal.
    if (guard)
        take();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    // Closed before the rename or removal below, which Windows can refuse for an open file.
    t->file.close();

    // Gone with its owner counts as cancelled.
    const bool cancelled = !guard || m_cancelled;
    if (guard) {
        m_running = false;
        m_reply = nullptr;
    }
    // The order matters. Cancelling, a bad redirect, an excess and a disk error all abort the
    // reply and leave a network error behind, so they are tested before the general error. Size
    // and hash count only after a clean 200.
    if (cancelled) {
        result.outcome = Outcome::cancelled;
        result.error = u"cancelled"_s;
    } else if (t->insecureRedirect || error == QNetworkReply::InsecureRedirectError) {
        result.outcome = Outcome::notHttps;
        result.error = u"redirected away from https"_s;
    } else if (t->tooLarge) {
        result.outcome = Outcome::tooLarge;
        result.error = u"more than "_s + QString::number(expected) + u" bytes"_s;
    } else if (t->diskError) {
        result.error = u"cannot write "_s + partPath;
    } else if (!t->tlsErrors.isEmpty() || error == QNetworkReply::SslHandshakeFailedError) {
        result.outcome = Outcome::tlsFailure;
        result.error = t->tlsErrors.isEmpty() ? errorText : t->tlsErrors.join(u"; "_s);
    } else if (error != QNetworkReply::NoError || status != 200) {
        result.error = error != QNetworkReply::NoError ? errorText : u"HTTP "_s + QString::number(status);
    } else if (t->received != expected) {
        result.outcome = Outcome::sizeMismatch;
        result.error = QString::number(t->received) + u" of "_s + QString::number(expected) + u" bytes"_s;
    } else if (t->hash.result() != offer.sha256) {
        result.outcome = Outcome::hashMismatch;
        // Renaming comes last, so the final name appears only on a file whose size and digest
        // matched.
        result.error = u"SHA-256 differs"_s;
    } else if (!QFile::rename(partPath, finalPath)) {
        result.error = u"cannot rename "_s + partPath;
    } else {
        result.outcome = Outcome::verified;
        result.path = finalPath;
        co_return result;
    }
    // Every failure after the transfer ends here and takes the partial file with it.
    QFile::remove(partPath);
    qDebug().noquote() << u"DesktopUpdateInstaller: "_s + result.error;
    co_return result;
}

bool DesktopUpdateInstaller::verifyFile(const QString &path, const DesktopInstallerOffer &offer) {
    QFile file(path);
    // The size is compared first, which spares hashing a file that cannot match.
    if (!file.open(QIODevice::ReadOnly) || file.size() != offer.size)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData() returns false when reading fails, so an unreadable file does not count as a match.
    return hash.addData(&file) && hash.result() == offer.sha256;
}

bool DesktopUpdateInstaller::launchVerified(const QString &path, const DesktopInstallerOffer &offer,
                                            InstallerPlatform *platform) {
    if (!verifyFile(path, offer)) {
        qDebug().noquote() << u"DesktopUpdateInstaller: the installer changed on disk, removed"_s;
        QFile::remove(path);
        return false;
    }
    // With no platform, or one that does not start it, the result is false but the matching file
    // stays on disk.
    return platform && platform->startInstaller(path);
}

} // namespace velmora
