/*
 * Combines connectivity reports and values pushed in through setters into one status that
 * listeners can watch. Connectivity comes from a first check during construction and then from a
 * subscription. State is stored before the specific signal and changed() go out, so a slot reading
 * the getters sees the new value. Repeated equal values stay silent, while the refresh counters
 * advance on every request.
 */
#include "desktop_sync_status_service.h"

#include <QDebug>

#include <algorithm>

namespace velmora {

DesktopSyncStatusService::DesktopSyncStatusService(QObject *parent)
    : DesktopSyncStatusService(platform().connectivity, parent) {}

DesktopSyncStatusService::DesktopSyncStatusService(ConnectivityPlatform *connectivity, QObject *parent)
    : QObject(parent), m_listening(std::make_shared<bool>(true)) {
    _bootstrap(connectivity);
}

DesktopSyncStatusService::~DesktopSyncStatusService() {
    *m_listening = false;
}

void DesktopSyncStatusService::_bootstrap(ConnectivityPlatform *connectivity) {
    bool answered = false;
    if (connectivity) {
        try {
            // The online flag starts as true, so a first report of online changes nothing and only
            // an offline one emits.
            _applyConnectivity(connectivity->checkConnectivity());
            answered = true;
        } catch (const std::exception &e) {
            qDebug().noquote() << "DesktopSyncStatusService: connectivity check failed:" << e.what();
        } catch (...) {
            qDebug() << "DesktopSyncStatusService: connectivity check failed";
        }
    }
    if (!answered) {
        // Not knowing is treated as online: a failing server call is handled by its caller.
        m_online = true;
        emit changed();
    }
    if (!connectivity)
        return;
    // The platform offers no unsubscribe; the shared flag silences the listener after dispose or
    // destruction.
    std::weak_ptr<bool> alive = m_listening;
    try {
        connectivity->subscribe([this, alive](const std::vector<ConnectivityKind> &results) {
            // This check must come before any use of `this`: the lock fails once the service is
            // destroyed, and the flag reads false after dispose().
            const auto flag = alive.lock();
            if (!flag || !*flag)
                return;
            // Applying a report emits signals, so an exception from a directly connected slot
            // would otherwise travel back into the platform's callback.
            try {
                _applyConnectivity(results);
            } catch (...) {
                qDebug() << "DesktopSyncStatusService: a connectivity change could not be applied";
            }
        });
    } catch (...) {
        qDebug() << "DesktopSyncStatusService: connectivity changes are not available";
    }
}

// One kind other than none is enough: a list of none plus another kind is online, while an empty
// list is offline.
bool DesktopSyncStatusService::_resultsIndicateOnline(const std::vector<ConnectivityKind> &results) {
    return std::any_of(results.begin(), results.end(),
                       [](ConnectivityKind k) { return k != ConnectivityKind::none; });
}

void DesktopSyncStatusService::_applyConnectivity(const std::vector<ConnectivityKind> &results) {
    const bool online = _resultsIndicateOnline(results);
    if (online == m_online)
        return;
    m_online = online;
    emit onlineChanged(m_online);
    emit changed();
}

void DesktopSyncStatusService::setPendingOutgoing(int value) {
    // Clamping comes before the comparison, so -3 arriving while the count is 0 emits nothing.
    value = std::max(0, value);
    if (value == m_pendingOutgoing)
        return;
    m_pendingOutgoing = value;
    emit pendingOutgoingChanged(value);
    emit changed();
}

void DesktopSyncStatusService::setFailedOutgoing(int value) {
    value = std::max(0, value);
    if (value == m_failedOutgoing)
        return;
    m_failedOutgoing = value;
    emit failedOutgoingChanged(value);
    emit changed();
}

void DesktopSyncStatusService::setSyncing(bool value) {
    if (value == m_syncing)
        return;
    m_syncing = value;
    emit syncingChanged(value);
    emit changed();
}

void DesktopSyncStatusService::requestPatientsListRefresh() {
    // The increment makes each request a distinct value, so two requests in a row send 1 and then
    // 2 rather than being merged as unchanged.
    ++m_patientsListRefreshNonce;
    emit patientsListRefreshNonceChanged(m_patientsListRefreshNonce);
    emit changed();
}

void DesktopSyncStatusService::requestQueueListRefresh() {
    ++m_queueListRefreshNonce;
    emit queueListRefreshNonceChanged(m_queueListRefreshNonce);
    emit changed();
}

void DesktopSyncStatusService::dispose() {
    *m_listening = false;
    // Detaches every receiver from this object's signals; the setters still store values
    // afterwards, but those receivers no longer hear of them.
    disconnect(this, nullptr, nullptr, nullptr);
}

// The order of the tests sets the priority. Offline hides everything else, and with 2 pending and
// 1 failed the result is syncing; once pending reaches 0 and no pass runs, that 1 failure shows as
// syncIssue.
DesktopSyncDisplayState DesktopSyncStatusService::displayState() const {
    if (!m_online)
        return DesktopSyncDisplayState::offline;
    if (m_pendingOutgoing > 0 || m_syncing)
        return DesktopSyncDisplayState::syncing;
    if (m_failedOutgoing < 1)
        return DesktopSyncDisplayState::synced;
    return DesktopSyncDisplayState::syncIssue;
}

} // namespace velmora
