// Patient photos for the list and the detail banner, fetched once per address and kept in memory.
// Only rows that are painted ask for their photo, so a long list does not fetch thousands at once.
#pragma once

#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QSet>

class QNetworkAccessManager;

namespace velmora {

class DesktopAvatarCache : public QObject {
    Q_OBJECT
  public:
    explicit DesktopAvatarCache(QObject *parent = nullptr);
    ~DesktopAvatarCache() override;

    // The photo when it has arrived; otherwise starts fetching it (once) and gives a null pixmap.
    QPixmap pixmap(const QString &url);

  signals:
    void avatarLoaded(const QString &url);

  private:
    QNetworkAccessManager *m_nam;
    QCache<QString, QPixmap> m_pixmaps;
    QSet<QString> m_requested; // in flight or failed; never asked twice
};

} // namespace velmora
