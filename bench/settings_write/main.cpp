// Responsiveness of the UI thread while preferences are written: the longest gap between two ticks
// of a 1 ms timer while 6 MB of patient caches are stored and the voice switch is flipped ten times,
// against the longest gap over the same span with the same timer and no writes. Rounds alternate so
// both see the same machine; each side's value is the median of its rounds.
#include "bench_support.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 7;
constexpr int kFlips = 10;
constexpr auto kFlipEvery = 40ms;
constexpr auto kSpan = 500ms;

using velmora::bench::median;

// A patients-list-like JSON text of about `bytes` bytes; `variant` makes each text differ.
QString cacheText(qsizetype bytes, int variant) {
    QString out = u"{\"account\":\"1_false_active\",\"full_items\":["_s;
    out.reserve(bytes + 256);
    for (int i = 1; out.size() < bytes; ++i) {
        if (i > 1)
            out += u',';
        out += u"{\"id\":%1,\"name\":\"مريض رقم %1\",\"phone\":\"0770%2\",\"appointments_count\":%3}"_s.arg(i)
                   .arg(1000000 + i)
                   .arg((i + variant) % 7);
    }
    out += u"],\"last_q\":\"\",\"last_q_items\":null}"_s;
    return out;
}

// Runs `span` of the event loop with a 1 ms timer; `act(i)` runs every kFlipEvery, kFlips times.
// Gives the longest gap between two timer ticks in milliseconds.
template <typename Act> double longestGap(Act act) {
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
    int done = 0;
    QTimer actions;
    actions.setTimerType(Qt::PreciseTimer);
    actions.setInterval(kFlipEvery);
    QObject::connect(&actions, &QTimer::timeout, [&] {
        if (done < kFlips)
            act(done++);
    });
    clock.start();
    tick.start();
    actions.start();
    QCoro::waitFor(QCoro::sleepFor(kSpan));
    tick.stop();
    actions.stop();
    return longest;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    StorageService storage(std::make_unique<MemorySecureStore>(), dir.filePath(u"settings.ini"_s));
    QCoro::waitFor(storage.init());

    // 6 MB of patient caches: the list (5 MB) and the files (1 MB), two versions of each.
    const QString lists[2] = {cacheText(5 * 1024 * 1024, 0), cacheText(5 * 1024 * 1024, 1)};
    const QString details[2] = {cacheText(1024 * 1024, 2), cacheText(1024 * 1024, 3)};
    QCoro::waitFor(storage.setDesktopPatientsListCacheJson(lists[1]));
    QCoro::waitFor(storage.setDesktopPatientDetailsCacheJson(details[1]));
    if (!storage.flush()) {
        std::printf("settings_write: could not measure (the settings file was not written)\n");
        return 1;
    }

    std::vector<double> writing;
    std::vector<double> idle;
    for (int round = 0; round < kRounds; ++round) {
        writing.push_back(longestGap([&](int i) {
            // These setters finish at once (the value is handed to the store); nothing to wait for.
            if (i == 0) {
                auto list = storage.setDesktopPatientsListCacheJson(lists[round % 2]);
                auto files = storage.setDesktopPatientDetailsCacheJson(details[round % 2]);
            }
            auto voice = storage.setDesktopVoiceAssistantEnabled(i % 2 == 1);
        }));
        // Outside the measured span: the next round starts with nothing left to write.
        if (!storage.flush()) {
            std::printf("settings_write: could not measure (a write failed)\n");
            return 1;
        }
        idle.push_back(longestGap([](int) {}));
        std::fprintf(stderr, "round %d: writing %.2f ms, no writes %.2f ms\n", round + 1, writing.back(),
                     idle.back());
    }
    if (storage.isDesktopVoiceAssistantEnabled() != true ||
        storage.getDesktopPatientsListCacheJson().value_or(QString()).size() != lists[0].size()) {
        std::printf("settings_write: could not measure (the values did not land)\n");
        return 1;
    }
    const double value = median(writing);
    const double baseline = median(idle);
    std::printf("settings_write: %.2f ms (ratio %.2f vs %.2f ms with no writes, target <= 2)\n", value,
                value / baseline, baseline);
    return 0;
}
