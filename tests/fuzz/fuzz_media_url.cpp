// MediaUrlResolver on any API base and any address: "\n--\n" separates the two. A blank address
// gives nothing; a server-relative address always lands on the API origin.
#include "core/network/media_url_resolver.h"
#include "harness_support.h"

#include <QUrl>

using namespace velmora;

namespace {

// Resolves one fuzzed address under three API bases and compares each result with rules worked out
// here independently. The entry point sets the resolver's shared base before each call, and check
// reads it back to pick the rules. Without a usable origin, the trimmed address must come back
// unchanged.
void check(const QString &address) {
    const std::optional<QString> resolved = MediaUrlResolver::resolve(address);
    FUZZ_CHECK(resolved.has_value() == !address.trimmed().isEmpty());
    if (!resolved)
        return;
    FUZZ_CHECK(MediaUrlResolver::resolve(*resolved).has_value());

    const QUrl base(MediaUrlResolver::apiBase().value_or(QString()), QUrl::StrictMode);
    const bool hasOrigin = base.isValid() && !base.scheme().isEmpty() && !base.host().isEmpty();
    const QString text = address.trimmed();
    const bool absolute =
        text.startsWith(QStringLiteral("http://")) || text.startsWith(QStringLiteral("https://"));
    if (!hasOrigin) {
        FUZZ_CHECK(*resolved == text);
        return;
    }
    if (!absolute) {
        const QUrl out(*resolved);
        FUZZ_CHECK(out.scheme() == base.scheme());
        FUZZ_CHECK(out.host() == base.host());
        // Here -1 means no port was written, so a missing port must be missing on both sides.
        FUZZ_CHECK(out.port(-1) == base.port(-1));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QList<QByteArray> pieces = fuzz::parts(fuzz::bytesOf(data, size), 2);
    const QString address = QString::fromUtf8(pieces[1]);

    MediaUrlResolver::configureFromApiBase(QString::fromUtf8(pieces[0]));
    check(address);
    // A fixed base with a port reaches the origin checks even when the fuzzed base is unusable.
    MediaUrlResolver::configureFromApiBase(QStringLiteral("https://clinic.example:8443/api/v1/"));
    check(address);
    MediaUrlResolver::configureFromApiBase(QString());
    check(address);
    return 0;
}
