/*
 * Filters an address by scheme before handing it to the desktop; a refusal and a failed hand-over
 * both return false.
 */
#include "desktop_link_opener.h"

#include <QDebug>
#include <QDesktopServices>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

bool DesktopLinkOpener::isAllowed(const QUrl &url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http"_s || scheme == u"https"_s)
        return !url.host().isEmpty();
    return scheme == u"mailto"_s || scheme == u"tel"_s;
}

bool DesktopLinkOpener::openUrl(const QUrl &url) {
    if (!isAllowed(url)) {
        qWarning().noquote() << "openUrl: refused an address with scheme" << url.scheme();
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace velmora
