/*
 * Rewrites media addresses so that they point at the scheme, host and port of the configured API
 * base. configureFromApiBase keeps the base in a file-wide variable that resolve reads on each
 * call, so it has to run first; until then addresses come back merely trimmed. An http or https
 * address is moved only when its host is a development one, and other text is treated as a path on
 * the server.
 */
#include "media_url_resolver.h"

#include <QUrl>

namespace velmora {

namespace {
std::optional<QString> g_apiBase;

struct Origin {
    QString scheme;
    QString host;
    int port = -1;
};

std::optional<Origin> apiOrigin() {
    if (!g_apiBase)
        return std::nullopt;
    const QUrl url(*g_apiBase, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    // The path of the base is dropped here. A base without a port yields -1, which onOrigin takes
    // as "write no port".
    return Origin{url.scheme(), url.host(), url.port(-1)};
}

bool isDevelopmentHost(const QString &host) {
    static const QStringList hosts{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                                   QStringLiteral("0.0.0.0"),   QStringLiteral("10.0.2.2"),
                                   QStringLiteral("::1"),       QStringLiteral("[::1]")};
    // The comparison is case-sensitive, so the caller passes the host in lower case.
    return hosts.contains(host) || host.endsWith(QStringLiteral(".local"));
}

QUrl onOrigin(const Origin &origin) {
    QUrl out;
    out.setScheme(origin.scheme);
    out.setHost(origin.host);
    if (origin.port >= 0)
        out.setPort(origin.port);
    return out;
}
} // namespace

void MediaUrlResolver::configureFromApiBase(const QString &base) {
    const QString t = base.trimmed();
    // A blank base clears the setting instead of storing an empty text.
    g_apiBase = t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

std::optional<QString> MediaUrlResolver::apiBase() {
    return g_apiBase;
}

std::optional<QString> MediaUrlResolver::resolve(const std::optional<QString> &address) {
    if (!address)
        return std::nullopt;
    const QString text = address->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const auto origin = apiOrigin();
    if (!origin)
        return text;

    if (text.startsWith(QStringLiteral("http://")) || text.startsWith(QStringLiteral("https://"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
            return text;
        if (!isDevelopmentHost(url.host().toLower()))
            return text;
        QUrl out = onOrigin(*origin);
        // Reading the encoded form and writing it back strictly keeps escapes intact, so
        // "/a%2Fb.png" does not turn into two path segments.
        out.setPath(url.path(QUrl::FullyEncoded).isEmpty() ? QStringLiteral("/")
                                                           : url.path(QUrl::FullyEncoded),
                    QUrl::StrictMode);
        if (url.hasQuery())
            out.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
        if (url.hasFragment())
            out.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
        return out.toString(QUrl::FullyEncoded);
    }

    // "storage/a.png" and "/storage/a.png" both end up as "/storage/a.png"; resolving removes the
    // "/." put in front below.
    const QString relative = text.startsWith(QLatin1Char('/')) ? text : QStringLiteral("/") + text;
    const QUrl base = onOrigin(*origin);
    // "/." keeps a text that starts with "//" a path on the origin; alone it would name another host.
    return base.resolved(QUrl(QStringLiteral("/.") + relative)).toString(QUrl::FullyEncoded);
}

} // namespace velmora
