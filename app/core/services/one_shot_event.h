// A one-time event that a coroutine awaits with a time limit. Callbacks reach it through a QPointer,
// so a notice that arrives after the waiter has gone does nothing.
//
// The waiter is resumed from inside a timer's or the event's own signal, so neither may be deleted
// right after the wait: `make` gives an owner that deletes later. (Deleting a QTimer inside its own
// timeout corrupts the heap; QCoro 0.8's timed signal wait does exactly that.)
#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace velmora {

class OneShotEvent : public QObject {
    Q_OBJECT
  public:
    struct DeleteLater {
        void operator()(OneShotEvent *event) const { event->deleteLater(); }
    };
    using Owner = std::unique_ptr<OneShotEvent, DeleteLater>;
    static Owner make() { return Owner(new OneShotEvent); }

    void fire() {
        if (m_fired)
            return;
        m_fired = true;
        m_timer.stop();
        emit settled();
    }
    bool isFired() const { return m_fired; }

    // True when the event came (before or during the wait), false when the limit passed first.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit) {
        if (!m_fired) {
            m_timer.setSingleShot(true);
            connect(&m_timer, &QTimer::timeout, this, &OneShotEvent::settled, Qt::UniqueConnection);
            m_timer.start(limit);
            co_await qCoro(this, &OneShotEvent::settled);
        }
        co_return m_fired;
    }

    // A pause that is safe to end a coroutine with.
    static QCoro::Task<void> sleep(std::chrono::milliseconds duration) {
        Owner pause = make();
        co_await pause->wait(duration);
    }

  signals:
    void settled();

  private:
    OneShotEvent() = default;
    bool m_fired = false;
    QTimer m_timer{this};
};

} // namespace velmora
