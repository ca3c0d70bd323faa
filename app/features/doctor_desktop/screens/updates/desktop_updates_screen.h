// "التحديثات": the installed version against the server's manifest, with the download page when a
// newer or required release is out. A wheel or drag past the top, or F5, reloads. When the manifest
// just received names a verified installer, it is downloaded and started from here instead, and the
// program closes; a download that fails its checks falls back to the download page.
#pragma once

#include "features/doctor_desktop/services/desktop_app_manifest_store.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace velmora {

class DesktopUpdatesScreen : public QWidget {
    Q_OBJECT
  public:
    explicit DesktopUpdatesScreen(QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool fromCache() const { return m_fromCache; }
    const QString &installedVersion() const { return m_installed; }
    const std::optional<DesktopAppManifestData> &manifest() const { return m_manifest; }
    DesktopUpdateStatus status() const { return DesktopUpdateStatus::of(m_installed, m_manifest); }

    // The pull-down: ignored while a load runs.
    void reload();
    void openDownload();
    // Downloads, verifies and starts the installer; the window closes once it runs.
    void installUpdate();
    const std::optional<DesktopInstallerOffer> &installerOffer() const { return m_installer; }
    bool installFailed() const { return m_installFailed; }
    bool isDownloading() const { return m_downloading; }

  signals:
    void installerStarted();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _install();
    void render();
    bool offersInstaller() const;

    DesktopAppManifestStore &m_store;
    QString m_installed = QStringLiteral("…");
    bool m_loading = true;
    std::optional<DesktopAppManifestData> m_manifest;
    bool m_fromCache = false;
    int m_dragStartY = -1;

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_body;

    std::optional<DesktopInstallerOffer> m_installer; // from the last answer of the server only
    DesktopUpdateInstaller *m_updater = nullptr;
    bool m_downloading = false;
    bool m_installFailed = false;
    QPointer<QProgressBar> m_progress;
};

} // namespace velmora
