// The software-update manifest: the version comparison, the manifest's reading (from the server's
// "data" and from the cached text), what the installed version makes of it, and the verified installer
// it may name. "\n--\n" separates five texts: the manifest (JSON, also stored as the cache), the
// installed version and three versions to compare. The comparison is a total order (reflexive,
// antisymmetric, transitive, blind to a "+build" tail); the status card and the start-up offer agree;
// a download or an installer is offered only over https with a host.
#include "core/network/api_client.h"
#include "core/storage/storage_service.h"
#include "core/utils/desktop_semver.h"
#include "features/doctor_desktop/services/desktop_app_manifest_store.h"
#include "harness_support.h"

#include <QRegularExpression>
#include <QUrl>

using namespace velmora;

namespace {

struct Env : fuzz::ScratchSettings {
    Env() : ScratchSettings(QStringLiteral("manifest")) {}
    ApiClient api{storage, QStringLiteral("http://127.0.0.1:9/api/v1/")};
    DesktopAppManifestStore manifests{api, storage};
};

void checkOrder(const QString &a, const QString &b, const QString &c) {
    const int ab = compareDesktopSemver(a, b);
    FUZZ_CHECK(ab == -1 || ab == 0 || ab == 1);
    FUZZ_CHECK(compareDesktopSemver(b, a) == -ab);
    FUZZ_CHECK(compareDesktopSemver(a, a) == 0);
    FUZZ_CHECK(compareDesktopSemver(a, a + QStringLiteral("+") + b) == 0);
    const int bc = compareDesktopSemver(b, c);
    const int ac = compareDesktopSemver(a, c);
    if (ab <= 0 && bc <= 0)
        FUZZ_CHECK(ac <= 0);
    if (ab == 0)
        FUZZ_CHECK(ac == bc);
}

bool httpsWithHost(const QString &address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty();
}

void checkVerdicts(const QString &installed, const std::optional<DesktopAppManifestData> &manifest) {
    const DesktopUpdateStatus status = DesktopUpdateStatus::of(installed, manifest);
    FUZZ_CHECK((status.card == DesktopUpdateStatus::Card::none) ==
               (status.latest.isEmpty() && !status.belowMinimum));
    FUZZ_CHECK(!status.offerDownload || httpsWithHost(status.download));
    FUZZ_CHECK(!status.offerDownload || status.newer || status.belowMinimum);
    FUZZ_CHECK((status.card == DesktopUpdateStatus::Card::none) == status.cardTitle().isEmpty());
    const std::optional<DesktopUpdateOffer> offer = DesktopUpdateOffer::of(installed, manifest);
    if (!offer)
        return;
    FUZZ_CHECK(status.newer || status.belowMinimum);
    FUZZ_CHECK(offer->required == status.belowMinimum);
    FUZZ_CHECK(offer->downloadUrl.has_value() == status.offerDownload);
    FUZZ_CHECK(!offer->title.isEmpty() && !offer->text.isEmpty());
}

void checkInstaller(const Json &data) {
    const std::optional<DesktopInstallerOffer> offer = DesktopInstallerOffer::fromManifestJson(data);
    if (!offer)
        return;
    FUZZ_CHECK(offer->url.scheme() == QStringLiteral("https") && !offer->url.host().isEmpty());
    FUZZ_CHECK(offer->url.userInfo().isEmpty());
    FUZZ_CHECK(offer->size > 0 && offer->size <= DesktopInstallerOffer::kMaxBytes);
    FUZZ_CHECK(offer->sha256.size() == 32);
    FUZZ_CHECK(offer->sha256.toHex() == jsonText(data, "installer_sha256").trimmed().toLatin1().toLower());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Env &e = fuzz::processEnv<Env>();
    const QList<QByteArray> pieces = fuzz::parts(fuzz::bytesOf(data, size), 5);
    const QString installed = QString::fromUtf8(pieces[1]);
    checkOrder(QString::fromUtf8(pieces[2]), QString::fromUtf8(pieces[3]), QString::fromUtf8(pieces[4]));
    checkOrder(installed, QString::fromUtf8(pieces[2]), QString::fromUtf8(pieces[3]));

    // The server's "data", read as it arrives (as text, as the settings file keeps it).
    const QString manifestText = QString::fromUtf8(pieces[0]);
    const std::optional<Json> parsed = parseJson(manifestText);
    std::optional<DesktopAppManifestData> fresh;
    if (parsed && parsed->is_object()) {
        fresh = DesktopAppManifestData::fromJson(*parsed);
        for (const QString &line : fresh->highlights)
            FUZZ_CHECK(!line.isEmpty() && line == line.trimmed());
        checkInstaller(*parsed);
        checkOrder(fresh->latestVersion, fresh->minSupportedVersion.value_or(QString()), installed);
    }
    checkVerdicts(installed, fresh);
    checkVerdicts(installed, std::nullopt);

    // The same text as the cache: a corrupt one counts as none, a readable one as the manifest.
    fuzz::expectSuccess(fuzz::runVoid(e.storage.setDesktopAppManifestCacheJson(manifestText)));
    const std::optional<DesktopAppManifestData> cached = e.manifests.decodeCached();
    if (!pieces[0].isEmpty() && parsed && parsed->is_object())
        FUZZ_CHECK(cached && *cached == *fresh);
    else if (!parsed || !parsed->is_object())
        FUZZ_CHECK(!cached);
    checkVerdicts(installed, cached);
    // The environment is never torn down: no settings write may still be running when the process
    // ends, or the writer thread meets Qt's globals already destroyed.
    e.finishWrites();
    return 0;
}
