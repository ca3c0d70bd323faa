/*
 * Converts one notification from JSON, tolerating gaps in its texts but refusing an unreadable
 * read flag.
 */
#include "notification_model.h"

namespace velmora {

std::optional<NotificationModel> NotificationModel::fromJson(const Json &json) {
    const Json &read = jsonAt(json, "is_read");
    if (!read.is_null() && !read.is_boolean())
        return std::nullopt;
    NotificationModel n;
    n.id = _jsonInt(jsonAt(json, "id"));
    n.type = jsonText(json, "type");
    n.title = jsonText(json, "title");
    n.body = jsonText(json, "body");
    // A missing or null flag means unread.
    n.isRead = read.is_boolean() && read.get<bool>();
    n.readAt = jsonOptText(json, "read_at");
    n.createdAt = jsonText(json, "created_at");
    // Any other type of data is dropped without rejecting the notification.
    if (const Json &data = jsonAt(json, "data"); data.is_object())
        n.data = data;
    return n;
}

} // namespace velmora
