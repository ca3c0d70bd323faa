/*
 * Picks the one announcement to show as a popup. fetchFirstPopup queries the server for each
 * placement and hands each successful answer, in order, to candidates, which filters, ranks and
 * converts the entries. The first item whose id differs from the stored dismissed id is returned.
 * markDismissed stores that id, and since a fetch compares against a single id, it skips at most
 * that one announcement.
 */
#include "announcement_popup_service.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"
#include "core/network/media_url_resolver.h"
#include "core/storage/storage_service.h"
#include "core/utils/async.h"

#include <QDebug>

#include <algorithm>
#include <vector>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Letter case does not matter, and an absent or unknown type ranks lowest, at 1.
int priorityOf(const Json &entry) {
    const QString type = jsonOptText(entry, "type").value_or(QString()).toLower();
    if (type == u"urgent"_s)
        return 3;
    if (type == u"warning"_s)
        return 2;
    return 1;
}

// An absent media_type counts as an image and a blank one passes too, but an absent target is
// refused, not read as "all".
bool accepted(const Json &entry) {
    const QString media = jsonOptText(entry, "media_type").value_or(u"image"_s).toLower();
    if (media != u"image"_s && media != u"gif"_s && media != u"video"_s && !media.isEmpty())
        return false;
    const std::optional<QString> target = jsonOptText(entry, "target");
    if (!target)
        return false;
    const QString t = target->toLower();
    return t == u"all"_s || t == u"doctors"_s;
}

} // namespace

// The order matters when this list is passed to fetchFirstPopup: an earlier placement with a
// usable item wins over later ones, whatever their priority.
const QStringList &AnnouncementPopupService::shellPlacements() {
    static const QStringList placements{u"doctor_desktop_popup"_s, u"doctor_mobile_popup"_s,
                                        u"all_screens"_s};
    return placements;
}

QList<AnnouncementPopupItem> AnnouncementPopupService::candidates(const Json &body) {
    const Json *list = nullptr;
    // The entries may be the body itself or its "data" array; another shape gives an empty result.
    // The pointer refers into `body`, so nothing is copied.
    if (body.is_array())
        list = &body;
    else if (body.is_object() && jsonAt(body, "data").is_array())
        list = &jsonAt(body, "data");
    if (!list)
        return {};
    struct Ranked {
        const Json *entry;
        int priority;
        std::int64_t sortOrder;
    };
    std::vector<Ranked> ranked;
    for (const Json &entry : *list) {
        if (entry.is_object() && accepted(entry))
            ranked.push_back({&entry, priorityOf(entry), _jsonInt(jsonAt(entry, "sort_order"))});
    }
    // Both keys sort downwards: an urgent entry with sort_order 1 comes before a warning with 9.
    // The stable sort keeps the server's order for entries equal in both.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.priority != b.priority)
            return a.priority > b.priority;
        return a.sortOrder > b.sortOrder;
    });
    QList<AnnouncementPopupItem> out;
    for (const Ranked &r : ranked) {
        const Json &e = *r.entry;
        AnnouncementPopupItem item;
        item.id = _jsonInt(jsonAt(e, "id"));
        // Dismissal works by id, so an entry without a positive one is dropped.
        if (item.id <= 0)
            continue;
        item.title = jsonOptText(e, "title").value_or(u"إعلان"_s);
        item.body = jsonOptText(e, "body").value_or(QString());
        item.mediaType = jsonOptText(e, "media_type").value_or(u"image"_s);
        const QString media = jsonOptText(e, "media_url").value_or(QString()).trimmed();
        item.mediaUrl = media.isEmpty() ? QString() : MediaUrlResolver::resolve(media).value_or(QString());
        const std::optional<QString> link = jsonOptText(e, "link_url");
        if (link && !link->trimmed().isEmpty())
            item.linkUrl = MediaUrlResolver::resolve(link->trimmed());
        out.append(item);
    }
    return out;
}

// The parameters are taken by value because the coroutine still uses them after it has been
// suspended, when the caller's own objects may be gone.
QCoro::Task<std::optional<AnnouncementPopupItem>>
AnnouncementPopupService::fetchFirstPopup(QStringList placements, StillWanted stillWanted) {
    const std::optional<qint64> dismissed = m_storage.getAnnouncementPopupLastDismissedId();
    // Every placement is asked at once and the answers are read in the placements' order: the choice
    // is the one a walk from placement to placement makes, in the time of one round trip, not three.
    struct Asked {
        QString placement;
        QCoro::Task<Attempt<ApiResponse>> answer;
    };
    std::vector<Asked> asked;
    for (const QString &raw : placements) {
        const QString placement = raw.trimmed();
        if (placement.isEmpty())
            continue;
        const QueryParams query{{u"placement"_s, placement}};
        // The wrapper turns a failed request into a result that can be inspected, so one failing
        // placement is logged and skipped below while the others still count.
        asked.push_back({placement, attempt(m_api.get(ApiEndpoints::announcements, query))});
    }
    // Every answer is awaited, whatever is chosen, so no request outlives the call.
    std::vector<Attempt<ApiResponse>> answers;
    answers.reserve(asked.size());
    for (Asked &one : asked)
        answers.push_back(co_await std::move(one.answer));
    // Asked once, after the last answer has arrived; an empty callback means the result is still
    // wanted.
    if (stillWanted && !stillWanted())
        co_return std::nullopt;
    // Answers were appended in the order of `asked`, so the same index gives an answer and its
    // placement.
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const Attempt<ApiResponse> &answer = answers[i];
        if (!answer.ok()) {
            qDebug().noquote() << u"AnnouncementPopupService: "_s + asked[i].placement + u": "_s +
                                      answer.failure->text;
            continue;
        }
        for (const AnnouncementPopupItem &item : candidates(answer.value->body)) {
            // With 12 dismissed and candidates 12 and 9, item 9 is returned. If no candidate is
            // left, the next placement is tried.
            if (!dismissed || item.id != *dismissed)
                co_return item;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<void> AnnouncementPopupService::markDismissed(std::int64_t id) {
    co_await m_storage.setAnnouncementPopupLastDismissedId(id);
}

} // namespace velmora
