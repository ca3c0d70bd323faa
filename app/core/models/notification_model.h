// One notification of the signed-in user, as the server lists it.
#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

struct NotificationModel {
    std::int64_t id = 0;
    QString type;
    QString title;
    QString body;
    bool isRead = false;
    std::optional<QString> readAt;
    QString createdAt;
    std::optional<Json> data; // an object, when the server sent one

    // Absent when the element cannot be read: an `is_read` that is present, not null and not a JSON
    // boolean (the text "true" included).
    static std::optional<NotificationModel> fromJson(const Json &json);
    bool operator==(const NotificationModel &) const = default;
};

} // namespace velmora
