// The signed-in user's own notifications on the server: the list, and marking them read.
#pragma once

#include "core/models/notification_model.h"

#include <QCoroTask>
#include <QList>

namespace velmora {

class ApiClient;

class NotificationRepository {
  public:
    explicit NotificationRepository(ApiClient &api) : m_api(api) {}

    QCoro::Task<QList<NotificationModel>> getNotifications();
    QCoro::Task<void> markAllRead();
    QCoro::Task<void> markOneRead(std::int64_t id);

    // The list answer: the readable objects of a "data" array; any other "data" is empty; a body
    // that is not an object fails. Shared with the tests.
    static QList<NotificationModel> readList(const Json &body);

  private:
    ApiClient &m_api;
};

} // namespace velmora
