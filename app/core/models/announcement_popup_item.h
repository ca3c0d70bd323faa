// One server announcement as the start-up popup shows it.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

struct AnnouncementPopupItem {
    std::int64_t id = 0;
    QString title;
    QString body;
    QString mediaType = QStringLiteral("image"); // as sent
    QString mediaUrl;                            // absolute, or empty
    std::optional<QString> linkUrl;

    bool isVideo() const { return mediaType.toLower() == QStringLiteral("video"); }
    bool hasLink() const { return linkUrl && !linkUrl->trimmed().isEmpty(); }
    bool operator==(const AnnouncementPopupItem &) const = default;
};

} // namespace velmora
