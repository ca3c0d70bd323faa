#include "clock.h"

#include <chrono>

namespace velmora {

namespace {
Clock g_systemClock;
Clock *g_clock = &g_systemClock;
} // namespace

Clock &Clock::instance() {
    return *g_clock;
}
void Clock::setInstance(Clock *clock) {
    g_clock = clock ? clock : &g_systemClock;
}

QString localTimestampText(const QDateTime &local, int micros) {
    QString s = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros > 0)
        s += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return s;
}

QString nowLocalTimestampText() {
    const QDateTime now = Clock::instance().now();
    int micros = 0;
    if (&Clock::instance() == &g_systemClock) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        micros = static_cast<int>(us % 1000);
    }
    return localTimestampText(now, micros);
}

} // namespace velmora
