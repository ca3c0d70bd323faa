/*
 * Turns a load event into a series of states that listeners receive through `stateChanged`. The
 * constructor queues the first load itself, and the coroutine then publishes loading, followed by
 * either the counted rows or an error text.
 */
#include "queue_controller.h"

#include "core/utils/async.h"
#include "queue_repository.h"

#include <QPointer>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

QueueController::QueueController(QueueRepository &repository, bool isSecretary, QObject *parent)
    : QObject(parent), m_repository(repository), m_isSecretary(isSecretary) {
    add(LoadTodayQueue{});
}

void QueueController::emitState(QueueState state) {
    m_state = std::move(state);
    emit stateChanged(m_state);
}

void QueueController::add(const QueueEvent &event) {
    std::visit([this](const LoadTodayQueue &) { spawn(this, onLoadTodayQueue(), "QueueController: load"); },
               event);
}

QCoro::Task<void> QueueController::onLoadTodayQueue() {
    // The holder can be destroyed while the request is suspended. What the call needs is therefore
    // copied to locals first, and members are touched again only after the guard check.
    QPointer guard(this);
    QueueRepository &repository = m_repository; // a service; outlives this holder
    const bool isSecretary = m_isSecretary;
    emitState(QueueLoading{});
    Attempt<QueueRows> rows = co_await attempt(repository.getTodayQueue(isSecretary));
    if (!guard)
        co_return;
    if (!rows.ok()) {
        emitState(QueueError{u"تعذر تحميل بيانات الطابور"_s});
        co_return;
    }
    QueueLoaded loaded;
    // Counted before the next line moves the rows out of the result.
    loaded.counts = queueCounts(*rows.value);
    loaded.rows = std::move(*rows.value);
    emitState(std::move(loaded));
}

} // namespace velmora
