// A one-time event that a coroutine awaits with a time limit. Callbacks reach it through a QPointer,
// so a notice that arrives after the waiter has gone does nothing.
#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace velmora {

class OneShotEvent : public QObject {
    Q_OBJECT
  public:
    void fire() {
        if (m_fired)
            return;
        m_fired = true;
        emit fired();
    }
    bool isFired() const { return m_fired; }

    // True when the event came (before or during the wait), false when the limit passed first.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit) {
        if (!m_fired)
            co_await qCoro(this, &OneShotEvent::fired, limit);
        co_return m_fired;
    }

  signals:
    void fired();

  private:
    bool m_fired = false;
};

} // namespace velmora
