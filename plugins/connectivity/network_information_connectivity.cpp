#include "network_information_connectivity.h"

#include <QNetworkInformation>

#include <stdexcept>

namespace velmora {

namespace {
std::vector<ConnectivityKind> kindsOf(const QNetworkInformation &info) {
    using R = QNetworkInformation::Reachability;
    using T = QNetworkInformation::TransportMedium;
    if (info.reachability() == R::Disconnected)
        return {ConnectivityKind::none};
    // Local and site reachability count as connected: the clinic server may be on the clinic's LAN.
    // Unknown reachability is not reported as "none" so that the module still tries the server.
    switch (info.transportMedium()) {
    case T::Ethernet:
        return {ConnectivityKind::ethernet};
    case T::WiFi:
        return {ConnectivityKind::wifi};
    case T::Cellular:
        return {ConnectivityKind::mobile};
    case T::Bluetooth:
    case T::Unknown:
        break;
    }
    return {ConnectivityKind::other};
}
} // namespace

NetworkInformationConnectivity::NetworkInformationConnectivity(QObject *parent) : QObject(parent) {}

// Loaded on first use: loading a backend talks to the system and is not needed for the first frame.
QNetworkInformation *NetworkInformationConnectivity::backend() {
    if (!m_loadTried) {
        m_loadTried = true;
        QNetworkInformation::loadDefaultBackend();
    }
    return QNetworkInformation::instance();
}

std::vector<ConnectivityKind> NetworkInformationConnectivity::checkConnectivity() {
    QNetworkInformation *info = backend();
    if (!info)
        throw std::runtime_error("no network information backend is available");
    return kindsOf(*info);
}

void NetworkInformationConnectivity::subscribe(
    std::function<void(const std::vector<ConnectivityKind> &)> listener) {
    QNetworkInformation *info = backend();
    if (!info || !listener)
        return;
    m_listeners.push_back(std::move(listener));
    if (m_connected)
        return;
    m_connected = true;
    // `this` as context: a backend reporting from another thread is delivered on the UI thread.
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationConnectivity::notify);
    connect(info, &QNetworkInformation::transportMediumChanged, this,
            &NetworkInformationConnectivity::notify);
}

void NetworkInformationConnectivity::notify() {
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return;
    const std::vector<ConnectivityKind> kinds = kindsOf(*info);
    const auto listeners = m_listeners; // a listener may subscribe another
    for (const auto &listener : listeners)
        listener(kinds);
}

} // namespace velmora
