/*
 * Decides by scheme and host whether an address may be opened or offered, and passes openable ones
 * to the platform's link opener.
 */
#include "web_links.h"

#include "platform/platform_services.h"

#include <QUrl>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

bool isOpenableWebUrl(const QString &address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"https"_s || url.scheme() == u"http"_s) &&
           !url.host().isEmpty();
}

bool isOfferableDownloadUrl(const QString &address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https"_s && !url.host().isEmpty();
}

bool openWebUrl(const QString &address) {
    if (!isOpenableWebUrl(address))
        return false;
    LinkOpenerPlatform *links = platform().links;
    return links && links->openUrl(QUrl(address.trimmed(), QUrl::StrictMode));
}

} // namespace velmora
