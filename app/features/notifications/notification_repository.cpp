/*
 * Fetches the notification list and sends the read marks through the API client. The list reader
 * is tolerant of single entries but strict about the body as a whole.
 */
#include "notification_repository.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"

namespace velmora {

using namespace Qt::Literals::StringLiterals;

QList<NotificationModel> NotificationRepository::readList(const Json &body) {
    if (!body.is_object())
        throw AppException(u"استجابة غير صالحة من الخادم"_s);
    QList<NotificationModel> out;
    const Json &data = jsonAt(body, "data");
    if (!data.is_array())
        return out;
    for (const Json &element : data) {
        // Unusable entries are dropped one by one and the rest keep their order: a number, an
        // object that fromJson rejects and a good object give a list of one.
        if (!element.is_object())
            continue;
        if (std::optional<NotificationModel> n = NotificationModel::fromJson(element))
            out.append(std::move(*n));
    }
    return out;
}

QCoro::Task<QList<NotificationModel>> NotificationRepository::getNotifications() {
    const ApiResponse response = co_await m_api.get(ApiEndpoints::notifications);
    co_return readList(response.body);
}

QCoro::Task<void> NotificationRepository::markAllRead() {
    // The answer's body is ignored; a caller wanting the new flags has to fetch the list again.
    co_await m_api.post(ApiEndpoints::notificationsReadAll);
}

QCoro::Task<void> NotificationRepository::markOneRead(std::int64_t id) {
    co_await m_api.put(ApiEndpoints::readNotif(id));
}

} // namespace velmora
