// A silent refresh of a 200-row queue on the queue page, from the refresh timer's tick to the list
// painted again, against one plain QNetworkAccessManager GET of the same list with its JSON parsed.
// Rounds alternate; each side's value is the median of its rounds.
#include "bench_support.h"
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
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Used twice: the simulator is seeded with this many rows, and the run counts as measured only if
// the screen held at least as many.
constexpr int kRows = 200;
constexpr int kRounds = 15;

using velmora::bench::median;
using velmora::bench::send;
using velmora::bench::waitFor;

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    bench::Simulator server;
    if (!server.start(QStringLiteral(VELMORA_DEVSERVER_BIN), {u"--seed-queue"_s, QString::number(kRows)})) {
        std::printf("queue_refresh: could not measure (%s)\n", qPrintable(server.errorText()));
        return 1;
    }
    const QString apiBase = server.apiBase();
    const QByteArray token = server.signIn("07700000001", "doctor123");
    QNetworkAccessManager nam;

    QTemporaryDir dir;
    // Storage is registered first because registerQueueServices takes StorageService from the
    // locator to build the ApiClient.
    bench::registerStorage(dir.path(), token);
    bench::registerQueueServices(dir.path(), apiBase);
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
        // The screen lives in its own block so that it is destroyed before sl().reset() takes down
        // the registered services.
        DesktopQueueScreen screen(doctor);
        screen.resize(1280, 720);
        screen.show();
        // isLoading is checked first because a load that has already finished will not signal
        // again, and the wait would then run out.
        if (screen.isLoading() && !waitFor(&screen, &DesktopQueueScreen::loadFinished)) {
            std::printf("queue_refresh: could not measure (the first load did not finish)\n");
            return 1;
        }
        rows = screen.rows().size();
        QTimer &tick = screen.refreshTimer();
        for (int round = 0; round < kRounds && !failed; ++round) {
            // The screen's own timer starts the refresh, so the measured path begins at its
            // timeout. It is stopped first so that its regular interval can't add a second
            // refresh. Single shot matters because start(0) also sets the interval to 0, and a
            // repeating timer would then fire on every pass of the event loop.
            tick.stop();
            tick.setSingleShot(true);
            QElapsedTimer clock;
            clock.start();
            tick.start(0);
            failed = !waitFor(&screen, &DesktopQueueScreen::loadFinished);
            // repaint paints before it returns, so the time taken next includes the painting;
            // update would only queue it for later.
            screen.repaint();
            refresh.push_back(clock.nsecsElapsed() / 1e6);

            clock.restart();
            // The same clock is restarted for the plain side, which begins only after the refresh
            // has finished, so the two don't overlap.
            const QByteArray body =
                send(nam, "GET", QUrl(apiBase + u"doctor/queue/today"_s), QByteArray(), token);
            const std::optional<Json> parsed = parseJson(body);
            // Or-ing keeps a refresh failure from earlier in this round. Either failure ends the
            // loop, and the times already stored are then not reported.
            failed |= !parsed;
            plain.push_back(clock.nsecsElapsed() / 1e6);
            std::fprintf(stderr, "round %d: refresh %.2f ms, plain GET and parse %.2f ms\n", round + 1,
                         refresh.back(), plain.back());
        }
        // Keeps the larger of the row counts after the first load and after the last round, 200
        // when the seeded queue was shown in full.
        rows = std::max(rows, screen.rows().size());
    }
    sl().reset();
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
