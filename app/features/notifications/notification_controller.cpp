/*
 * Turns notification events into repository calls and publishes the outcome as a state. Each event
 * starts its own coroutine: a load passes through the loading state to either the list or an
 * error, and a successful mark sends a new load event, so read flags and the unread count come
 * from a fresh answer and are not edited locally.
 */
#include "notification_controller.h"

#include "core/utils/async.h"
#include "notification_repository.h"

#include <QDebug>
#include <QPointer>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

NotificationController::NotificationController(NotificationRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository) {}

// Stores first and emits second, so a directly connected slot that calls state() sees the value it
// was sent.
void NotificationController::emitState(NotificationState state) {
    m_state = std::move(state);
    emit stateChanged(m_state);
}

void NotificationController::add(const NotificationEvent &event) {
    std::visit(
        [this](const auto &e) {
            using E = std::decay_t<decltype(e)>;
            // The branches are chosen at compile time because notificationId exists in MarkOneRead
            // alone.
            if constexpr (std::is_same_v<E, LoadNotifications>)
                spawn(this, _load(), "NotificationController: load");
            else if constexpr (std::is_same_v<E, MarkAllRead>)
                spawn(this, _mark(std::nullopt), "NotificationController: mark all read");
            else
                spawn(this, _mark(e.notificationId), "NotificationController: mark one read");
        },
        event);
}

QCoro::Task<void> NotificationController::_load() {
    // Becomes null if the controller is destroyed during the wait; no member may be touched after
    // the await until it has been checked.
    QPointer guard(this);
    NotificationRepository &repository = m_repository;
    emitState(NotificationLoading{});
    QCoro::Task<QList<NotificationModel>> fetch = repository.getNotifications();
    auto rows = co_await attempt(std::move(fetch));
    if (!guard)
        co_return;
    if (!rows.ok()) {
        emitState(NotificationError{u"تعذر تحميل الإشعارات"_s});
        co_return;
    }
    NotificationsLoaded loaded;
    loaded.notifications = std::move(*rows.value);
    // Counted from the rows received: three rows with one read give 2.
    for (const NotificationModel &n : std::as_const(loaded.notifications))
        loaded.unreadCount += n.isRead ? 0 : 1;
    emitState(std::move(loaded));
}

QCoro::Task<void> NotificationController::_mark(std::optional<std::int64_t> id) {
    QPointer guard(this);
    NotificationRepository &repository = m_repository;
    // No id means mark everything.
    QCoro::Task<void> call = id ? repository.markOneRead(*id) : repository.markAllRead();
    auto done = co_await attempt(std::move(call));
    if (!guard)
        co_return;
    if (!done.ok()) {
        qDebug().noquote() << "NotificationController: mark read:" << done.failure->text;
        co_return;
    }
    add(LoadNotifications{});
}

} // namespace velmora
