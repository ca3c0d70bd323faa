// The state holder of the signed-in user's notifications: loading the list, marking read.
#pragma once

#include "core/models/notification_model.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <variant>

namespace velmora {

class NotificationRepository;

struct NotificationInitial {
    bool operator==(const NotificationInitial &) const = default;
};
struct NotificationLoading {
    bool operator==(const NotificationLoading &) const = default;
};
struct NotificationsLoaded {
    QList<NotificationModel> notifications;
    int unreadCount = 0;
    bool operator==(const NotificationsLoaded &) const = default;
};
struct NotificationError {
    QString message;
    bool operator==(const NotificationError &) const = default;
};
using NotificationState =
    std::variant<NotificationInitial, NotificationLoading, NotificationsLoaded, NotificationError>;

struct LoadNotifications {
    bool operator==(const LoadNotifications &) const = default;
};
struct MarkAllRead {
    bool operator==(const MarkAllRead &) const = default;
};
struct MarkOneRead {
    std::int64_t notificationId = 0;
    bool operator==(const MarkOneRead &) const = default;
};
using NotificationEvent = std::variant<LoadNotifications, MarkAllRead, MarkOneRead>;

class NotificationController : public QObject {
    Q_OBJECT
  public:
    explicit NotificationController(NotificationRepository &repository, QObject *parent = nullptr);

    const NotificationState &state() const { return m_state; }
    // Starts the event's handler at once; handlers interleave where they wait, the last state wins.
    void add(const NotificationEvent &event);

  signals:
    void stateChanged(const velmora::NotificationState &state);

  private:
    void emitState(NotificationState state);
    QCoro::Task<void> _load();
    // A failed mark publishes nothing; a successful one reloads.
    QCoro::Task<void> _mark(std::optional<std::int64_t> id);

    NotificationRepository &m_repository;
    NotificationState m_state = NotificationInitial{};
};

} // namespace velmora
