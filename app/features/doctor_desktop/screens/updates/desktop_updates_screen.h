// "التحديثات": the installed version against the server's manifest, with the download page when a
// newer or required release is out. A wheel or drag past the top, or F5, reloads.
#pragma once

#include "features/doctor_desktop/services/desktop_app_manifest_store.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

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

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QCoro::Task<void> _load();
    void render();

    DesktopAppManifestStore &m_store;
    QString m_installed = QStringLiteral("…");
    bool m_loading = true;
    std::optional<DesktopAppManifestData> m_manifest;
    bool m_fromCache = false;
    int m_dragStartY = -1;

    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_body;
};

} // namespace velmora
