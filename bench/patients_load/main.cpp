// Responsiveness of the UI thread while a 10 MB patients list (about 93,000 rows, the simulator's
// `big` answer) is fetched, turned into records, cached and read back from the cache: the longest gap
// between two ticks of a 1 ms timer, against the longest gap while a plain QNetworkAccessManager
// downloads the same answer and does nothing with it. Rounds alternate; each side's value is the
// median of its rounds.
#include "bench_support.h"
#include "core/network/api_client.h"
#include "core/storage/storage_service.h"
#include "features/doctor_desktop/repository/doctor_patients_cache.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRounds = 5;
constexpr long long kBytes = 10 * 1024 * 1024;

using velmora::bench::median;

using velmora::bench::send;

// Runs `work` to its end with a 1 ms timer ticking beside it; the longest gap between two ticks.
double longestGap(const std::function<QCoro::Task<void>()> &work) {
    QElapsedTimer clock;
    double longest = 0;
    qint64 last = -1;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            longest = std::max(longest, (now - last) / 1e6);
        last = now;
    });
    clock.start();
    tick.start();
    QCoro::waitFor(work());
    // The last stretch up to the next tick counts too.
    const qint64 end = clock.nsecsElapsed();
    if (last >= 0)
        longest = std::max(longest, (end - last) / 1e6);
    return longest;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    bench::Simulator server;
    if (!server.start(QStringLiteral(VELMORA_DEVSERVER_BIN))) {
        std::printf("patients_load: could not measure (%s)\n", qPrintable(server.errorText()));
        return 1;
    }
    const QString origin = server.origin();
    const QString apiBase = server.apiBase();
    QNetworkAccessManager nam;
    const QByteArray token = server.signIn("07700000001", "doctor123");
    const QByteArray rule = R"({"path":"doctor/patients","method":"GET","count":-1,"bytes":)" +
                            QByteArray::number(kBytes) + R"(,"shape":"list"})";
    send(nam, "POST", QUrl(origin + u"/__control/big"_s), rule);

    QTemporaryDir dir;
    StorageService storage(std::make_unique<MemorySecureStore>(), dir.filePath(u"settings.ini"_s));
    QCoro::waitFor(storage.init());
    QCoro::waitFor(storage.saveToken(QString::fromLatin1(token)));
    ApiClient api(storage, apiBase);
    DesktopLocalDatabase database(nullptr, dir.filePath(u"support"_s), dir.filePath(u"docs"_s));
    DesktopOfflineSnapshotStore snapshots(database);

    DoctorPatientsRepository repository(api);
    DoctorPatientsCache cache(storage, &snapshots, 1, false);

    std::vector<double> loading;
    std::vector<double> plain;
    qsizetype rows = 0;
    qsizetype cachedRows = 0;
    bool failed = false;
    for (int round = 0; round < kRounds && !failed; ++round) {
        // Fetch, save and read back, each timed on its own (the figure is the longest of the three).
        QList<DoctorPatientSummary> list;
        const double fetch = longestGap([&]() -> QCoro::Task<void> {
            try {
                list = co_await repository.listPatients(std::nullopt, u"all"_s);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "load failed: %s\n", e.what());
                failed = true;
            }
        });
        rows = list.size();
        const double save = longestGap([&]() -> QCoro::Task<void> {
            co_await cache.savePatientsCacheAfterSuccess(u"all"_s, QString(), list);
        });
        const double read = longestGap([&]() -> QCoro::Task<void> {
            const auto cached = co_await cache.readPatientsCacheForCurrentQuery(u"all"_s, QString());
            cachedRows = cached ? cached->size() : 0;
        });
        std::fprintf(stderr, "round %d: fetch %.1f ms, save %.1f ms, read back %.1f ms\n", round + 1, fetch,
                     save, read);
        loading.push_back(std::max({fetch, save, read}));
        plain.push_back(longestGap([&]() -> QCoro::Task<void> {
            QNetworkRequest request(QUrl(apiBase + u"doctor/patients?scope=all"_s));
            request.setRawHeader("Authorization", "Bearer " + token);
            QNetworkReply *reply = nam.get(request);
            co_await qCoro(reply).waitForFinished();
            reply->readAll();
            reply->deleteLater();
        }));
        std::fprintf(stderr, "round %d: %lld rows, cached %lld; loading %.1f ms, plain download %.1f ms\n",
                     round + 1, static_cast<long long>(rows), static_cast<long long>(cachedRows),
                     loading.back(), plain.back());
    }
    if (failed || rows < 50000 || cachedRows != rows) {
        std::printf("patients_load: could not measure (the list did not arrive or was not cached whole)\n");
        return 1;
    }
    const double value = median(loading);
    const double baseline = median(plain);
    std::printf("patients_load: %.1f ms (ratio %.2f vs %.1f ms plain download, target <= 100 ms)\n", value,
                value / baseline, baseline);
    return 0;
}
