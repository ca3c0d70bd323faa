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
    if (&Clock::instance() != &g_systemClock)
        return localTimestampText(Clock::instance().now());
    // One reading for the milliseconds and the microseconds: two readings can straddle a millisecond
    // and give a later call an earlier text (rows are ordered by it).
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return localTimestampText(QDateTime::fromMSecsSinceEpoch(us / 1000), static_cast<int>(us % 1000));
}

} // namespace velmora
