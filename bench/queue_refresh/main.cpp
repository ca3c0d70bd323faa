// A silent refresh of a 200-row queue on the queue page, from the refresh timer's tick to the list
// painted again, against one plain QNetworkAccessManager GET of the same list with its JSON parsed.
// Rounds alternate; each side's value is the median of its rounds.
#include "core/network/api_client.h"
#include "core/services/arabic_tts_service.h"
#include "core/storage/storage_service.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/screens/queue/desktop_queue_screen.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/queue/queue_repository.h"

#include <QApplication>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRows = 200;
constexpr int kRounds = 15;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QByteArray send(QNetworkAccessManager &nam, const QByteArray &verb, const QUrl &url, const QByteArray &body,
                const QByteArray &token = {}) {
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply *reply = nam.sendCustomRequest(request, verb, body);
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    return bytes;
}

// Waits for `signal` of `sender`, at most 20 s; false when it did not come.
template <class Sender, class Signal> bool waitFor(Sender *sender, Signal signal) {
    QEventLoop loop;
    bool came = false;
    QObject::connect(sender, signal, &loop, [&] {
        came = true;
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return came;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QProcess server;
    server.start(QStringLiteral(VELMORA_DEVSERVER_BIN),
                 {u"--port"_s, u"0"_s, u"--quiet"_s, u"--seed-queue"_s, QString::number(kRows)});
    if (!server.waitForStarted() || !server.waitForReadyRead(10000)) {
        std::printf("queue_refresh: could not measure (the simulator did not start)\n");
        return 1;
    }
    const QByteArray line = server.readLine().trimmed();
    if (!line.startsWith("LISTENING ")) {
        std::printf("queue_refresh: could not measure (unexpected simulator output)\n");
        return 1;
    }
    const QString apiBase = u"http://127.0.0.1:"_s + QString::fromLatin1(line.mid(10)) + u"/api/v1/"_s;

    QNetworkAccessManager nam;
    const QByteArray login = send(nam, "POST", QUrl(apiBase + u"auth/login"_s),
                                  R"({"phone":"07700000001","password":"doctor123"})");
    const QByteArray token = QByteArray::fromStdString(
        jsonText(jsonAt(parseJson(login).value_or(Json()), "data"), "token").toStdString());

    QTemporaryDir dir;
    {
        auto storage = std::make_unique<StorageService>(std::make_unique<MemorySecureStore>(),
                                                        dir.filePath(u"settings.ini"_s));
        QCoro::waitFor(storage->init());
        QCoro::waitFor(storage->saveToken(QString::fromLatin1(token)));
        sl().registerInstance(std::move(storage));
    }
    StorageService &storage = sl().get<StorageService>();
    sl().registerInstance(std::make_unique<ApiClient>(storage, apiBase));
    sl().registerInstance(std::make_unique<DesktopSyncStatusService>());
    sl().registerInstance(
        std::make_unique<DesktopLocalDatabase>(nullptr, dir.filePath(u"support"_s), dir.filePath(u"docs"_s)));
    sl().registerInstance(std::make_unique<DesktopOfflineSnapshotStore>(sl().get<DesktopLocalDatabase>()));
    sl().registerInstance(std::make_unique<DesktopOutboxStore>(sl().get<DesktopLocalDatabase>(),
                                                               sl().get<DesktopSyncStatusService>()));
    sl().registerInstance(std::make_unique<QueueRepository>(sl().get<ApiClient>()));
    sl().registerInstance(std::make_unique<ArabicTtsService>());

    UserModel doctor;
    doctor.id = 1;
    doctor.name = u"طبيب"_s;
    doctor.role = u"doctor"_s;
    std::vector<double> refresh;
    std::vector<double> plain;
    size_t rows = 0;
    bool failed = false;
    {
        DesktopQueueScreen screen(doctor);
        screen.resize(1280, 720);
        screen.show();
        if (screen.isLoading() && !waitFor(&screen, &DesktopQueueScreen::loadFinished)) {
            std::printf("queue_refresh: could not measure (the first load did not finish)\n");
            return 1;
        }
        rows = screen.rows().size();
        QTimer &tick = screen.refreshTimer();
        for (int round = 0; round < kRounds && !failed; ++round) {
            tick.stop();
            tick.setSingleShot(true);
            QElapsedTimer clock;
            clock.start();
            tick.start(0);
            failed = !waitFor(&screen, &DesktopQueueScreen::loadFinished);
            screen.repaint();
            refresh.push_back(clock.nsecsElapsed() / 1e6);

            clock.restart();
            const QByteArray body =
                send(nam, "GET", QUrl(apiBase + u"doctor/queue/today"_s), QByteArray(), token);
            const std::optional<Json> parsed = parseJson(body);
            failed |= !parsed;
            plain.push_back(clock.nsecsElapsed() / 1e6);
            std::fprintf(stderr, "round %d: refresh %.2f ms, plain GET and parse %.2f ms\n", round + 1,
                         refresh.back(), plain.back());
        }
        rows = std::max(rows, screen.rows().size());
    }
    sl().reset();
    server.terminate();
    server.waitForFinished(5000);
    if (failed || rows < size_t(kRows)) {
        std::printf("queue_refresh: could not measure (the queue did not load, %zu rows)\n", rows);
        return 1;
    }
    const double value = median(refresh);
    const double baseline = median(plain);
    std::printf("queue_refresh: %.2f ms (ratio %.2f vs %.2f ms plain GET and parse, target <= 3)\n", value,
                value / baseline, baseline);
    return 0;
}
