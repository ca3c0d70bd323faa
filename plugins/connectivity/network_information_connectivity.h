// Connection kinds and their changes from QNetworkInformation's default backend.
#pragma once

#include "platform_services.h"
#include "velmora_plugin_export.h"

#include <QObject>

class QNetworkInformation;

namespace velmora {

class VELMORA_PLUGIN_EXPORT NetworkInformationConnectivity final : public QObject,
                                                                   public ConnectivityPlatform {
    Q_OBJECT
  public:
    explicit NetworkInformationConnectivity(QObject *parent = nullptr);

    // Throws std::runtime_error when no backend could be loaded.
    std::vector<ConnectivityKind> checkConnectivity() override;
    // Without a backend there is nothing to report, and the listener is never called.
    void subscribe(std::function<void(const std::vector<ConnectivityKind> &)> listener) override;

  private:
    QNetworkInformation *backend();
    void notify();

    bool m_loadTried = false;
    bool m_connected = false;
    std::vector<std::function<void(const std::vector<ConnectivityKind> &)>> m_listeners;
};

} // namespace velmora
