/*
 * Runs a local simulator process, fills the service locator with services that keep their files in
 * a given folder, and offers blocking helpers for requests, waits, paint counts and medians. The
 * usual path is to start the simulator, sign in for a token, then hand the token and the
 * simulator's address to the registration functions. Storage has to be registered before the queue
 * services, which look it up. The waiting helpers run the event loop on the calling thread, so
 * timers, paints and replies go on while a caller is blocked.
 */
#include "bench_support.h"

#include "core/network/api_client.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_service.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/queue/queue_repository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QWidget>

#include <algorithm>

namespace velmora::bench {

// Initialises the storage and saves the token before registering it, so whoever takes it from the
// locator finds it ready. An empty token is not saved. Secrets stay in memory, while settings go
// to a file in the folder.
StorageService &registerStorage(const QString &folder, const QByteArray &token) {
    auto storage = std::make_unique<StorageService>(std::make_unique<MemorySecureStore>(),
                                                    folder + QStringLiteral("/settings.ini"));
    QCoro::waitFor(storage->init());
    if (!token.isEmpty())
        QCoro::waitFor(storage->saveToken(QString::fromLatin1(token)));
    sl().registerInstance(std::move(storage));
    // The local pointer is empty after the move, so the reference comes from the locator, which
    // now owns the storage and decides how long it is valid.
    return sl().get<StorageService>();
}

// The order follows the dependencies: each get finds something registered earlier. The snapshot
// store needs the database, the outbox needs the database and the sync status, and the repository
// needs the ApiClient.
void registerQueueServices(const QString &folder, const QString &apiBase) {
    ServiceLocator &r = sl();
    r.registerInstance(std::make_unique<ApiClient>(r.get<StorageService>(), apiBase));
    r.registerInstance(std::make_unique<DesktopSyncStatusService>());
    r.registerInstance(std::make_unique<DesktopLocalDatabase>(nullptr, folder + QStringLiteral("/support"),
                                                              folder + QStringLiteral("/docs")));
    r.registerInstance(std::make_unique<DesktopOfflineSnapshotStore>(r.get<DesktopLocalDatabase>()));
    r.registerInstance(std::make_unique<DesktopOutboxStore>(r.get<DesktopLocalDatabase>(),
                                                            r.get<DesktopSyncStatusService>()));
    r.registerInstance(std::make_unique<QueueRepository>(r.get<ApiClient>()));
}

// Takes a copy because sorting reorders it. {4, 1, 3} gives 3; {4, 1, 3, 2} gives (2 + 3) / 2 =
// 2.5; an empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Blocks until the reply is finished and returns its body. A network error is not reported
// separately: the caller sees whatever body arrived, possibly none, and can ask for the status.
QByteArray send(QNetworkAccessManager &nam, const QByteArray &verb, const QUrl &url, const QByteArray &body,
                const QByteArray &token, int *status) {
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply *reply = nam.sendCustomRequest(request, verb, body);
    // A reply that is already finished would not signal again, and the loop would never quit.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Without an HTTP response the attribute is empty and the status becomes 0.
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    return bytes;
}

// The condition is tested before the clock, so one that already holds gives true without handling
// any events. It is tested again after each batch of events, so it should be cheap.
bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait now and then, so the limit is checked even when nothing else happens.
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

PaintWatch::PaintWatch(QWidget *target) {
    target->installEventFilter(this);
}

// Runs before the widget handles the event, so the count rises just ahead of the actual painting.
// Returning false lets the paint go on to the widget.
bool PaintWatch::eventFilter(QObject *, QEvent *event) {
    if (event->type() == QEvent::Paint)
        ++paints;
    return false;
}

// Asks the process to end and gives it five seconds before killing it, so a run does not leave a
// simulator behind.
Simulator::~Simulator() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
}

// Port 0 leaves the choice of a free port to the system, so the real one has to be read from the
// first output line. readyMs limits only the wait for that output.
bool Simulator::start(const QString &binary, const QStringList &arguments, int readyMs) {
    m_process.start(binary,
                    QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet")} +
                        arguments);
    if (!m_process.waitForStarted() || !m_process.waitForReadyRead(readyMs)) {
        m_error = QStringLiteral("the simulator did not start");
        return false;
    }
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("LISTENING ")) {
        m_error = QStringLiteral("unexpected simulator output");
        return false;
    }
    // The prefix with its space is 10 characters, so "LISTENING 43210" leaves "43210" as the port.
    m_origin = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(10));
    return true;
}

// Needs a started simulator, as the address comes from it. An answer that is not JSON gives an
// empty token, which registerStorage and send treat as having none.
QByteArray Simulator::signIn(const QByteArray &phone, const QByteArray &password) {
    const Json body{{"phone", phone.toStdString()}, {"password", password.toStdString()}};
    const QByteArray answer = send(m_nam, "POST", QUrl(apiBase() + QStringLiteral("auth/login")),
                                   QByteArray::fromStdString(body.dump()));
    const std::optional<Json> parsed = parseJson(answer);
    return parsed ? jsonText(jsonAt(*parsed, "data"), "token").toUtf8() : QByteArray();
}

// Posts to the simulator's origin rather than the API base, and sends no token. Qt also reports
// HTTP error statuses as reply errors, so a refused action gives false.
bool Simulator::control(const QString &action, const Json &body) {
    QNetworkRequest request(QUrl(m_origin + QStringLiteral("/__control/") + action));
    request.setRawHeader("Content-Type", "application/json");
    QNetworkReply *reply = m_nam.post(request, QByteArray::fromStdString(body.dump()));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    return ok;
}

} // namespace velmora::bench
