/*
 * Gives a photo at once when memory holds it, and otherwise starts a download and hands back a
 * null pixmap. A finished download is decoded, shrunk and stored before avatarLoaded goes out, so
 * a receiver can call pixmap() again and get it.
 */
#include "desktop_avatar_cache.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace velmora {

namespace {
constexpr int kMaxPhotoBytes = 4 * 1024 * 1024;
constexpr int kSide = 96; // kept small: rows draw them at 40, the banner at 64
} // namespace

DesktopAvatarCache::DesktopAvatarCache(QObject *parent)
    : QObject(parent), m_nam(new QNetworkAccessManager(this)), m_pixmaps(200) {}

DesktopAvatarCache::~DesktopAvatarCache() = default;

QPixmap DesktopAvatarCache::pixmap(const QString &url) {
    if (url.isEmpty())
        return {};
    if (const QPixmap *cached = m_pixmaps.object(url))
        return *cached;
    if (m_requested.contains(url))
        return {};
    const QUrl address(url);
    if (!address.isValid() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        return {};
    m_requested.insert(url);
    QNetworkRequest request(address);
    request.setTransferTimeout(15000);
    QNetworkReply *reply = m_nam->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxPhotoBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        // An abort for size also ends here as an error, so the address stays in m_requested and is
        // not tried again.
        if (reply->error() != QNetworkReply::NoError)
            return;
        QPixmap pm;
        if (!pm.loadFromData(reply->readAll()))
            return;
        pm = pm.scaled(kSide, kSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        m_pixmaps.insert(url, new QPixmap(pm));
        // Forgetting a success lets a photo evicted from the 200-entry cache be fetched anew.
        m_requested.remove(url);
        emit avatarLoaded(url);
    });
    return {};
}

} // namespace velmora
