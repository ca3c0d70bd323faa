#include "idempotency_key.h"

#include "core/utils/clock.h"

#include <QRandomGenerator>

#include <chrono>
#include <cstdlib>

namespace velmora {

namespace {

// The system clock in microseconds, unless a test has moved the injected clock away from it.
qint64 nowMicros() {
    const qint64 systemUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    const qint64 clockMs = Clock::instance().now().toMSecsSinceEpoch();
    if (std::llabs(clockMs - systemUs / 1000) <= 1000)
        return systemUs;
    return clockMs * 1000;
}

} // namespace

IdempotencyKey IdempotencyKey::create() {
    const quint32 random = QRandomGenerator::system()->bounded(2147483647u);
    return IdempotencyKey(QString::number(nowMicros()) + u'_' + QString::number(random));
}

} // namespace velmora
