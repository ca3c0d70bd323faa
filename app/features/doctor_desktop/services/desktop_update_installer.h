// The verified update: an installer the server's manifest names with its exact size and SHA-256 is
// downloaded over HTTPS into a private folder, hashed while it arrives, and handed to the platform
// only when the file on disk still matches right before it starts. Anything else falls back to the
// download page in the browser.
#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace velmora {

class InstallerPlatform;

// `installer_url`, `installer_size` and `installer_sha256` of a manifest, all three valid.
struct DesktopInstallerOffer {
    static constexpr qint64 kMaxBytes = qint64(1) << 30;

    QUrl url;          // https with a host, no user information
    qint64 size = 0;   // 1 .. kMaxBytes
    QByteArray sha256; // 32 bytes

    // Absent unless all three keys are present and valid. Read only from a manifest the server just
    // sent, never from the cache.
    static std::optional<DesktopInstallerOffer> fromManifestJson(const Json &data);
    bool operator==(const DesktopInstallerOffer &) const = default;
};

class DesktopUpdateInstaller : public QObject {
    Q_OBJECT
  public:
    enum class Outcome {
        verified,        // the file is complete and matches
        notHttps,        // the address, or a redirect, leaves https
        tlsFailure,      // the certificate or the handshake was refused
        tooLarge,        // more bytes than announced
        sizeMismatch,    // fewer bytes than announced
        hashMismatch,    // the announced size, other content
        transferFailure, // the connection, the server's status, the disk
        cancelled,
    };
    struct Result {
        Outcome outcome = Outcome::transferFailure;
        QString path;  // the verified file, only for `verified`
        QString error; // for the log
        bool ok() const { return outcome == Outcome::verified; }
    };

    static constexpr int kTransferTimeoutMs = 60000;

    // `folder` is created with owner-only permissions; a previous download in it is replaced.
    explicit DesktopUpdateInstaller(QString folder, QObject *parent = nullptr);
    ~DesktopUpdateInstaller() override;

    // "updates" under the application data folder.
    static QString defaultFolder();
    const QString &folder() const { return m_folder; }

    // Only one at a time; a second call while one runs is refused as cancelled.
    QCoro::Task<Result> download(DesktopInstallerOffer offer);
    void cancel();
    bool isRunning() const { return m_running; }

    // Reads the file again: exactly the announced size and hash.
    static bool verifyFile(const QString &path, const DesktopInstallerOffer &offer);
    // Verifies `path` once more and hands it to the platform; false (and the file deleted when it no
    // longer matches) when it does not start. The caller closes the program on true.
    static bool launchVerified(const QString &path, const DesktopInstallerOffer &offer,
                               InstallerPlatform *platform);

  signals:
    void progress(qint64 received, qint64 total);

  private:
    QString m_folder;
    bool m_running = false;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
};

} // namespace velmora
