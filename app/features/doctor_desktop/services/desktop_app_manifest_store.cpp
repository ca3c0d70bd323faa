/*
 * Turns the server's release manifest into typed data and compares it with the installed version.
 * A fetch asks the server first; that path writes the received "data" object to storage before
 * decoding it, and when it yields nothing the text stored earlier is decoded instead. Both routes
 * share one decoder, so a cached manifest gives the same fields as a fresh one, but an installer
 * offer comes from the server route alone. The status and offer builders then work on the result
 * without touching network or storage, and both accept an absent manifest.
 */
#include "desktop_app_manifest_store.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"
#include "core/storage/storage_service.h"
#include "core/utils/async.h"
#include "core/utils/desktop_semver.h"
#include "core/utils/web_links.h"

#include <QDebug>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

DesktopAppManifestData DesktopAppManifestData::fromJson(const Json &data) {
    DesktopAppManifestData out;
    out.latestVersion = jsonOptText(data, "latest_version").value_or(QString());
    out.minSupportedVersion = jsonOptText(data, "min_supported_version");
    out.downloadUrl = jsonOptText(data, "download_url");
    out.heroTitle = jsonOptText(data, "hero_title");
    out.heroSubtitle = jsonOptText(data, "hero_subtitle");
    const Json &highlights = jsonAt(data, "highlights");
    // A missing or non-array value leaves the list empty. Null and blank entries are dropped one
    // by one, so a bad line doesn't cost the rest.
    if (highlights.is_array()) {
        for (const Json &line : highlights) {
            const QString text = line.is_null() ? QString() : jsonTextForm(line).trimmed();
            if (!text.isEmpty())
                out.highlights.append(text);
        }
    }
    out.details = jsonOptText(data, "details");
    out.updatedAt = jsonOptText(data, "updated_at");
    return out;
}

std::optional<DesktopAppManifestData> DesktopAppManifestStore::decodeCached() const {
    const std::optional<QString> text = m_storage.getDesktopAppManifestCacheJson();
    if (!text || text->isEmpty())
        return std::nullopt;
    const std::optional<Json> json = parseJson(*text);
    if (!json || !json->is_object())
        return std::nullopt;
    return DesktopAppManifestData::fromJson(*json);
}

// Absent when the answer holds no manifest.
QCoro::Task<std::optional<DesktopAppManifestFetch>> DesktopAppManifestStore::_fromServer() {
    const ApiResponse response = co_await m_api.get(ApiEndpoints::desktopAppManifest);
    if (!response.body.is_object())
        co_return std::nullopt;
    const Json &data = jsonAt(response.body, "data");
    if (!data.is_object())
        co_return std::nullopt;
    // Kept as received, key order and unknown keys included.
    const QString text = toJsonText(data);
    // Throwing before the write leaves the earlier cache in place, and fetch() then answers from
    // it. The limit counts UTF-16 units: a text of exactly 262144 still passes.
    if (text.size() > kMaxManifestChars)
        throw AppException(u"manifest of "_s + QString::number(text.size()) + u" characters refused"_s);
    co_await m_storage.setDesktopAppManifestCacheJson(text);
    DesktopAppManifestFetch out;
    out.manifest = DesktopAppManifestData::fromJson(data);
    out.fromServer = true;
    // Read from the raw object, because DesktopAppManifestData carries no installer fields.
    out.installer = DesktopInstallerOffer::fromManifestJson(data);
    co_return out;
}

QCoro::Task<DesktopAppManifestFetch> DesktopAppManifestStore::fetch() {
    DesktopAppManifestFetch out;
    const Attempt<std::optional<DesktopAppManifestFetch>> fetched = co_await attempt(_fromServer());
    // Two levels: ok() means the call did not fail, the inner optional that the answer held a
    // manifest. An answer without one falls through to the cache without a log line.
    if (fetched.ok() && *fetched.value)
        co_return **fetched.value;
    if (!fetched.ok())
        qDebug().noquote() << u"DesktopAppManifest prefetch: "_s + fetched.failure->text;
    // fromServer stays false and installer stays empty here, so a cached manifest can't lead to an
    // install.
    out.manifest = decodeCached();
    co_return out;
}

QCoro::Task<std::optional<DesktopAppManifestData>> DesktopAppManifestStore::prefetch() {
    const DesktopAppManifestFetch fetched = co_await fetch();
    co_return fetched.manifest;
}

DesktopUpdateStatus DesktopUpdateStatus::of(const QString &installed,
                                            const std::optional<DesktopAppManifestData> &manifest) {
    DesktopUpdateStatus s;
    s.installed = installed;
    if (manifest) {
        s.latest = manifest->latestVersion;
        s.minimum = manifest->minSupportedVersion.value_or(QString()).trimmed();
        s.download = manifest->downloadUrl.value_or(QString()).trimmed();
    }
    // Without a manifest both version texts are empty, so these guards keep both flags false and
    // the card at none.
    s.newer = !s.latest.isEmpty() && compareDesktopSemver(s.latest, installed) > 0;
    s.belowMinimum = !s.minimum.isEmpty() && compareDesktopSemver(installed, s.minimum) < 0;
    s.offerDownload = (s.newer || s.belowMinimum) && isOfferableDownloadUrl(s.download);
    // The minimum is tested first because both flags can hold at once: installed 1.2.0 with
    // minimum 1.3.0 and latest 1.4.0 is newer and belowMinimum, and must show the stricter card.
    if (s.belowMinimum)
        s.card = Card::belowMinimum;
    else if (s.newer)
        s.card = Card::newer;
    else if (!s.latest.isEmpty())
        s.card = Card::upToDate;
    return s;
}

QString DesktopUpdateStatus::cardTitle() const {
    switch (card) {
    case Card::belowMinimum:
        return u"يتطلب الخادم نسخة أحدث"_s;
    case Card::newer:
        return u"يتوفر تحديث"_s;
    case Card::upToDate:
        return u"أنت على أحدث نسخة معلنة من الخادم (أو أحدث)."_s;
    case Card::none:
        break;
    }
    return QString();
}

QString DesktopUpdateStatus::cardText() const {
    switch (card) {
    case Card::belowMinimum:
        return u"الحد الأدنى المعلن: "_s + minimum + u" — يرجى التحديث من الإدارة."_s;
    case Card::newer:
        return u"نسخة أحدث ("_s + latest + u") متاحة على الموقع."_s;
    default:
        return QString();
    }
}

std::optional<DesktopUpdateOffer>
DesktopUpdateOffer::of(const QString &installed, const std::optional<DesktopAppManifestData> &manifest) {
    if (!manifest)
        return std::nullopt;
    const QString latest = manifest->latestVersion.trimmed();
    if (latest.isEmpty())
        return std::nullopt;
    const QString minimum = manifest->minSupportedVersion.value_or(QString()).trimmed();
    const bool required = !minimum.isEmpty() && compareDesktopSemver(installed, minimum) < 0;
    // A required update skips this comparison: installed 2.0.0 with minimum 2.1.0 gets an offer
    // even if latest is also 2.0.0. Otherwise an equal or older latest gives none.
    if (!required && compareDesktopSemver(latest, installed) <= 0)
        return std::nullopt;
    DesktopUpdateOffer offer;
    offer.required = required;
    offer.title = required ? u"تحديث مطلوب"_s : u"تحديث متوفر"_s;
    if (required)
        offer.text = u"نسختك الحالية ("_s + installed + u") أقل من الحد الأدنى المطلوب ("_s + minimum +
                     u"). يرجى التحديث فوراً."_s;
    else
        offer.text = u"توفرت نسخة جديدة من البرنامج ("_s + latest +
                     u"). يُنصح بتحديث النظام للاستفادة من التحسينات والإصلاحات."_s;
    const QString download = manifest->downloadUrl.value_or(QString()).trimmed();
    // A rejected or empty link doesn't cancel the offer; it only leaves downloadUrl unset.
    if (isOfferableDownloadUrl(download))
        offer.downloadUrl = download;
    return offer;
}

} // namespace velmora
