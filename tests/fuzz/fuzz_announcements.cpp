// One placement's answer of the announcements endpoint, as the start-up popup picks from it (a list, or
// a list under "data"). Nothing throws; every item has an id above 0 and an absolute media address or
// none; the picks are exactly the picks of the single entries, reordered; the same list bare or under
// "data" gives the same picks.
#include "core/network/media_url_resolver.h"
#include "core/services/announcement_popup_service.h"
#include "harness_support.h"

#include <QUrl>

using namespace velmora;

namespace {

bool samePicks(QList<AnnouncementPopupItem> a, QList<AnnouncementPopupItem> b) {
    if (a.size() != b.size())
        return false;
    for (const AnnouncementPopupItem &item : a) {
        const qsizetype at = b.indexOf(item);
        if (at < 0)
            return false;
        b.removeAt(at);
    }
    return true;
}

void checkPicks(const Json &body) {
    const QList<AnnouncementPopupItem> picks = AnnouncementPopupService::candidates(body);
    FUZZ_CHECK(picks == AnnouncementPopupService::candidates(body));
    for (const AnnouncementPopupItem &item : picks) {
        FUZZ_CHECK(item.id > 0);
        FUZZ_CHECK(item.mediaUrl.isEmpty() || !QUrl(item.mediaUrl).isRelative());
        const QString media = item.mediaType.toLower();
        FUZZ_CHECK(media.isEmpty() || media == QStringLiteral("image") || media == QStringLiteral("gif") ||
                   media == QStringLiteral("video"));
    }
    const Json *list = body.is_array() ? &body : &jsonAt(body, "data");
    if (!body.is_object() && !body.is_array()) {
        FUZZ_CHECK(picks.isEmpty());
        return;
    }
    if (!list->is_array()) {
        FUZZ_CHECK(picks.isEmpty());
        return;
    }
    QList<AnnouncementPopupItem> one;
    for (const Json &entry : *list)
        one += AnnouncementPopupService::candidates(Json::array({entry}));
    FUZZ_CHECK(samePicks(picks, one));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    MediaUrlResolver::configureFromApiBase(QStringLiteral("http://127.0.0.1:8000/api/v1/"));
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const Json body = fuzz::answerBody(bytes);
    checkPicks(body);
    if (body.is_array()) {
        Json wrapped = Json::object();
        wrapped["data"] = body;
        FUZZ_CHECK(AnnouncementPopupService::candidates(wrapped) ==
                   AnnouncementPopupService::candidates(body));
    }
    return 0;
}
