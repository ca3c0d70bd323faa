// Replaying 1,000 queued queue operations to the clinic server simulator, against 1,000 sequential
// plain QNetworkAccessManager PUTs of the same request to the same server. The work is done in
// alternating rounds of 50 so that both see the same machine and the same server state.
#include "bench_support.h"
#include "core/network/api_client.h"
#include "core/storage/storage_service.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kOperations = 1000;
constexpr int kRounds = 20;

// CPU time of this process (every thread of the client, not the simulator's): on a busy machine
// it varies far less than the wall clock.
double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

using velmora::bench::median;

using velmora::bench::send;

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    bench::Simulator server;
    if (!server.start(QStringLiteral(VELMORA_DEVSERVER_BIN))) {
        std::fprintf(stderr, "sync_replay: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    const QString origin = server.origin();
    const QString apiBase = server.apiBase();
    QNetworkAccessManager nam;
    const QByteArray token = server.signIn("07700000001", "doctor123");
    const Json today =
        parseJson(send(nam, "GET", QUrl(apiBase + u"doctor/queue/today"_s), {}, token)).value_or(Json());
    std::int64_t queueId = 0;
    for (const Json &row : jsonAt(today, "data"))
        queueId = queueId ? queueId : _jsonInt(jsonAt(row, "id"));
    if (token.isEmpty() || queueId < 1) {
        std::fprintf(stderr, "sync_replay: no session or no queue entry on the simulator\n");
        return 1;
    }

    QTemporaryDir dir;
    StorageService storage(std::make_unique<MemorySecureStore>(), dir.filePath(u"settings.ini"_s));
    QCoro::waitFor(storage.init());
    QCoro::waitFor(storage.saveToken(QString::fromLatin1(token)));
    ApiClient api(storage, apiBase);
    DesktopLocalDatabase database(&storage.secureStore(), dir.filePath(u"support"_s),
                                  dir.filePath(u"docs"_s));
    DesktopSyncStatusService status(nullptr, nullptr);
    DesktopOutboxStore outbox(database, status);
    DesktopOfflineSnapshotStore snapshots(database);
    DesktopSyncWorker worker(outbox, snapshots, status, api);
    // All 1,000 are queued first. The replay then runs in slices of 50 alternating with 50 plain
    // PUTs, so that both see the same machine load and server state: after 50 rows the connection
    // is reported lost, which ends the pass at the next row, as it would in the clinic.
    for (int i = 0; i < kOperations; ++i)
        QCoro::waitFor(outbox.enqueueQueueMarkDone(false, queueId));
    const int slice = kOperations / kRounds;
    QObject::connect(&status, &DesktopSyncStatusService::pendingOutgoingChanged, &status,
                     [&status, slice](int pending) {
                         if (pending % slice == 0)
                             status._applyConnectivity({ConnectivityKind::none});
                     });

    const QUrl put(apiBase + u"doctor/queue/"_s + QString::number(queueId) + u"/done"_s);
    std::vector<double> replayRounds;
    std::vector<double> plainRounds;
    std::vector<double> replayCpu;
    std::vector<double> plainCpu;
    QElapsedTimer timer;
    for (int round = 0; round < kRounds; ++round) {
        status._applyConnectivity({ConnectivityKind::ethernet});
        timer.start();
        double cpu = processCpuMs();
        QCoro::waitFor(worker.trySync());
        replayRounds.push_back(timer.nsecsElapsed() / 1e6);
        replayCpu.push_back(processCpuMs() - cpu);
        const int left = QCoro::waitFor(outbox.pendingCount());
        if (left != kOperations - slice * (round + 1) || QCoro::waitFor(outbox.failedCount()) != 0) {
            std::fprintf(stderr, "sync_replay: the replay did not send its slice (%d left)\n", left);
            return 1;
        }
        timer.start();
        cpu = processCpuMs();
        for (int i = 0; i < slice; ++i) {
            int code = 0;
            send(nam, "PUT", put, "{}", token, &code);
            if (code != 200)
                return 1;
        }
        plainRounds.push_back(timer.nsecsElapsed() / 1e6);
        plainCpu.push_back(processCpuMs() - cpu);
    }

    // The median round, scaled to all 1,000 operations: a burst of load from elsewhere on the
    // machine does not decide the figure.
    const double replayMs = median(replayRounds) * kRounds;
    const double plainMs = median(plainRounds) * kRounds;
    std::fprintf(
        stderr, "sync_replay: client CPU %.0f ms replaying, %.0f ms for the plain PUTs (ratio %.2f)\n",
        median(replayCpu) * kRounds, median(plainCpu) * kRounds, median(replayCpu) / median(plainCpu));
    std::printf("sync_replay: %.0f ms (ratio %.2f vs %.0f ms plain PUTs, target <= 1.3)\n", replayMs,
                replayMs / plainMs, plainMs);
    return 0;
}
