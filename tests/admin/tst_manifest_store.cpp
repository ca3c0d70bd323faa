// The software-update manifest: version comparison, the store's cache rules against the simulator's
// good and bad answers, and what the installed version makes of a manifest (status card and offer).
#include "admin_test_env.h"
#include "core/utils/desktop_semver.h"
#include "features/doctor_desktop/services/desktop_app_manifest_store.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// The simulator's fault calls take this path without the /api/v1 prefix.
const QString kManifestPath = u"desktop-app/manifest"_s;

// Builds a manifest in which an argument left out means an absent key, not a null one:
// manifest("3.0.0") holds latest_version and nothing else.
Json manifest(const char *latest, const char *minimum = nullptr, const char *download = nullptr) {
    Json m = Json::object();
    m["latest_version"] = latest;
    if (minimum)
        m["min_supported_version"] = minimum;
    if (download)
        m["download_url"] = download;
    return m;
}

} // namespace

// Most tests here create an AdminEnv and then take the store from sl(), in that order, because the
// environment sets up the registry the store comes from. The simulator is then told what to
// answer, and the result is compared with what decodeCached() reads back.
class TstManifestStore : public QObject {
    Q_OBJECT
  private slots:
    void semver_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        // Compared as text, "2.10.0" would come before "2.9.9", because "1" sorts before "9". The
        // pieces have to be compared as numbers, 10 against 9.
        QTest::newRow("2.10.0 > 2.9.9") << u"2.10.0"_s << u"2.9.9"_s << 1;
        QTest::newRow("1.2 == 1.2.0") << u"1.2"_s << u"1.2.0"_s << 0;
        QTest::newRow("build metadata") << u"1.2.3+45"_s << u"1.2.3"_s << 0;
        QTest::newRow("pre-release text") << u"1.2.3-beta"_s << u"1.2.3"_s << 0;
        QTest::newRow("leading v") << u"v1.4"_s << u"1.4.0"_s << 0;
        QTest::newRow("fourth piece ignored") << u"1.2.3.9"_s << u"1.2.3"_s << 0;
        QTest::newRow("empty is 0.0.0") << QString() << u"0.0.1"_s << -1;
        QTest::newRow("abc is 0.0.0") << u"abc"_s << u"0"_s << 0;
        // Once the spaces are trimmed and everything from the plus sign is cut off, nothing is
        // left, and that reads as 0.0.0.
        QTest::newRow("spaces and plus only") << u"  +7"_s << u"0.0.0"_s << 0;
        // Pieces longer than any integer: compared as numbers, never wrapped.
        QTest::newRow("30 digits") << u"1.123456789012345678901234567890.0"_s << u"1.99999999999999999999.0"_s
                                   << 1;
        // The number of digits alone cannot decide: 0002 has four and still equals 2. The missing
        // third piece on the right counts as 0.
        QTest::newRow("leading zeros") << u"1.0002.0"_s << u"1.2"_s << 0;
        // The left side is 2 to the power 64, plus 1. Wrapped into 64 bits it would become 1 and
        // the two would compare equal.
        QTest::newRow("20 digits vs 1") << u"18446744073709551617"_s << u"1"_s << 1;
    }
    void semver() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(compareDesktopSemver(a, b), expected);
        // Swapping the sides must flip the sign and leave 0 as 0, so each row checks both
        // directions. The result has to be exactly -1, 0 or 1, not just any negative or positive
        // number.
        QCOMPARE(compareDesktopSemver(b, a), -expected);
    }

    void receivedManifestIsCachedAsSent() {
        test::AdminEnv o;
        // Key order and unknown keys stay as the server wrote them.
        const std::string sent =
            R"({"success":true,"data":{"zeta":1,"latest_version":"2.4.1","highlights":["  سرعة ",null,"",7],"min_supported_version":null,"alpha":{"b":1,"a":2}}})";
        // With status 200 this is no failure: the raw call is used to send these exact bytes, so
        // that the cached text can be compared character by character.
        o.server.failNextRaw(kManifestPath, 1, 200, QByteArray::fromStdString(sent), u"application/json"_s);
        auto &store = sl().get<DesktopAppManifestStore>();
        const auto got = test::await(store.prefetch());
        QVERIFY(got.ok() && *got.value);
        QCOMPARE((*got.value)->latestVersion, u"2.4.1"_s);
        // The parsed form is tidied: the first entry loses its outer spaces, null and the empty
        // text are dropped, and the number 7 becomes the text "7".
        QCOMPARE((*got.value)->highlights, (QStringList{u"سرعة"_s, u"7"_s}));
        QVERIFY(!(*got.value)->minSupportedVersion);
        // The cache holds only the value of "data", without the envelope around it. The untidied
        // highlights, the null minimum and the unknown keys are all still there, so the clean-up
        // above belongs to parsing and not to storing.
        QCOMPARE(
            o.registry->storage().getDesktopAppManifestCacheJson().value_or(QString()),
            uR"({"zeta":1,"latest_version":"2.4.1","highlights":["  سرعة ",null,"",7],"min_supported_version":null,"alpha":{"b":1,"a":2}})"_s);
        QCOMPARE(store.decodeCached(), **got.value);
    }

    // Whatever goes wrong, the cached manifest comes back and nothing fails.
    void badAnswersGiveTheCache_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("html 502") << u"html502"_s;
        QTest::newRow("non-JSON 200") << u"text200"_s;
        QTest::newRow("data null") << u"null"_s;
        QTest::newRow("data a list") << u"list"_s;
        QTest::newRow("10 MB body") << u"big"_s;
        QTest::newRow("no server") << u"refused"_s;
    }
    void badAnswersGiveTheCache() {
        QFETCH(QString, fault);
        test::AdminEnv o;
        // A good manifest is fetched first to fill the cache. The bad answers that carry a version
        // use 9.9.9, so one accepted by mistake could not be confused with the cached 3.0.0.
        o.server.setManifest(manifest("3.0.0", "2.0.0", "https://example.com/dl"));
        auto &store = sl().get<DesktopAppManifestStore>();
        QVERIFY(test::await(store.prefetch()).ok());
        const auto cached = store.decodeCached();
        QVERIFY(cached && cached->latestVersion == u"3.0.0"_s);

        std::unique_ptr<DesktopAppManifestStore> refusedStore;
        // The store under test. Only the "refused" row replaces it; the other rows reuse the store
        // that filled the cache.
        DesktopAppManifestStore *subject = &store;
        std::unique_ptr<ApiClient> refusedApi;
        if (fault == u"html502"_s)
            o.server.failNextRaw(kManifestPath, 1, 502, "<html><body>Bad Gateway</body></html>",
                                 u"text/html"_s);
        else if (fault == u"text200"_s)
            o.server.failNextRaw(kManifestPath, 1, 200, "latest=9.9.9", u"text/plain"_s);
        else if (fault == u"null"_s)
            o.server.setManifest(nullptr);
        else if (fault == u"big"_s)
            o.server.bigNext(kManifestPath, 10 * 1024 * 1024);
        else if (fault == u"list"_s)
            o.server.setManifest(Json::array({manifest("9.9.9")}));
        else {
            // The simulator keeps running, so a missing server is played by a second client aimed
            // at an address that refuses connections. It shares the registry's storage, which is
            // how its store can return the manifest cached through the first one.
            refusedApi = std::make_unique<ApiClient>(o.registry->storage(), test::refusedApiBase());
            refusedStore = std::make_unique<DesktopAppManifestStore>(*refusedApi, o.registry->storage());
            subject = refusedStore.get();
        }
        // A failed call is logged; an answer that simply holds no manifest is not a failure.
        if (fault == u"html502"_s || fault == u"refused"_s || fault == u"big"_s)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^DesktopAppManifest prefetch: "_s));
        // The debug line registered above must really be written, since QtTest fails a test whose
        // expected message never arrives. The rows without it are answers with status 200 that
        // hold no manifest object.
        const auto got = test::await(subject->fetch());
        QVERIFY(got.ok());
        QVERIFY(!got.value->fromServer);
        QCOMPARE(got.value->manifest, cached);
        // Read through the first store, over the same storage: the bad answer has neither erased
        // nor replaced what was cached.
        QCOMPARE(store.decodeCached(), cached);
    }

    void anEmptyLatestStillReplacesTheCache() {
        test::AdminEnv o;
        auto &store = sl().get<DesktopAppManifestStore>();
        o.server.setManifest(manifest("3.0.0"));
        QVERIFY(test::await(store.prefetch()).ok());
        // A manifest without latest_version is still an object, so it counts as an answer and
        // replaces 3.0.0. A null or a list in its place would have left the cache as it was.
        o.server.setManifest(Json{{"hero_title", "جديد"}});
        const auto got = test::await(store.prefetch());
        QVERIFY(got.ok() && *got.value);
        QCOMPARE((*got.value)->latestVersion, QString());
        QCOMPARE(store.decodeCached()->heroTitle, std::optional<QString>(u"جديد"_s));
    }

    // The installer fields are cached with the rest, but only the answer just received offers them.
    void installerOnlyFromTheServersAnswer() {
        test::AdminEnv o;
        Json m = manifest("3.0.0");
        m["installer_url"] = "https://updates.example/ZanDoctorSetup.exe";
        m["installer_size"] = 4096;
        // 64 characters, the length of a SHA-256 written in hex.
        m["installer_sha256"] = std::string(64, 'f');
        o.server.setManifest(m);
        auto &store = sl().get<DesktopAppManifestStore>();
        const auto fresh = test::await(store.fetch());
        QVERIFY(fresh.ok() && fresh.value->fromServer && fresh.value->installer);
        QCOMPARE(fresh.value->installer->url, QUrl(u"https://updates.example/ZanDoctorSetup.exe"_s));
        QCOMPARE(fresh.value->installer->size, 4096);

        // With null as its data the server offers no manifest, so the second fetch falls back to
        // what the first one cached.
        o.server.setManifest(nullptr);
        const auto cached = test::await(store.fetch());
        QVERIFY(cached.ok() && !cached.value->fromServer);
        // The two manifests are equal although only the first result has an installer. The
        // installer is a separate part of the result, so comparing manifests says nothing about
        // it.
        QCOMPARE(cached.value->manifest, fresh.value->manifest);
        QVERIFY(!cached.value->installer);
    }

    void corruptCacheIsNoCache_data() {
        QTest::addColumn<QString>("cache");
        // Two kinds of bad cache: the first two rows do not parse as JSON at all, while the list
        // and the text do parse but are not objects.
        QTest::newRow("empty") << QString();
        QTest::newRow("not JSON") << u"{latest"_s;
        QTest::newRow("a list") << u"[1,2]"_s;
        QTest::newRow("a text") << u"\"2.0.0\""_s;
    }
    void corruptCacheIsNoCache() {
        test::TempStorage temp;
        QFETCH(QString, cache);
        // The write has to finish before the cache is read. A result that counts as true would
        // mean it failed, and the check below would then pass without testing the row's text.
        QVERIFY(!test::awaitVoid(temp.storage->setDesktopAppManifestCacheJson(cache)));
        // The store cannot be built without a client. This one points at an address that refuses
        // connections, so nothing but the storage can supply a manifest.
        ApiClient api(*temp.storage, test::refusedApiBase());
        DesktopAppManifestStore store(api, *temp.storage);
        QVERIFY(!store.decodeCached());
    }

    // One table over installed, latest, minimum and the address: the updates page's status card and
    // button, and the start-up offer.
    void statusAndOffer_data() {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("download");
        QTest::addColumn<QString>("cardTitle");
        QTest::addColumn<bool>("downloadButton");
        QTest::addColumn<QString>("offerTitle"); // empty: no offer
        QTest::addColumn<bool>("offerDownload");
        // The installed version equals the latest but is below the minimum, 1.4.0 against 1.5. The
        // minimum wins: the card demands an update instead of reporting the newest version.
        QTest::newRow("required, same latest")
            << u"1.4.0"_s << u"1.4.0"_s << u"1.5"_s << u"https://example.com/dl"_s
            << u"يتطلب الخادم نسخة أحدث"_s << true << u"تحديث مطلوب"_s << true;
        // 1.10.0 is above 1.9.5 because 10 is more than 9. With no minimum set there is nothing to
        // offer, even though an address is given.
        QTest::newRow("newer installed")
            << u"1.10.0"_s << u"1.9.5"_s << QString() << u"https://example.com/dl"_s
            << u"أنت على أحدث نسخة معلنة من الخادم (أو أحدث)."_s << false << QString() << false;
        QTest::newRow("newer, no address") << u"1.0.0"_s << u"1.1.0"_s << QString() << QString()
                                           << u"يتوفر تحديث"_s << false << u"تحديث متوفر"_s << false;
        // An address that is not https is treated like a missing one: the update is still
        // announced, but without a download.
        QTest::newRow("newer, http address")
            << u"1.0.0"_s << u"1.1.0"_s << QString() << u"http://example.com/dl"_s << u"يتوفر تحديث"_s
            << false << u"تحديث متوفر"_s << false;
        QTest::newRow("newer, javascript address")
            << u"1.0.0"_s << u"1.1.0"_s << QString() << u"javascript:alert(1)"_s << u"يتوفر تحديث"_s << false
            << u"تحديث متوفر"_s << false;
        // 2.0.0 and 2.0 are the same version, and it lies above the minimum of 1.0.
        QTest::newRow("equal") << u"2.0.0"_s << u"2.0"_s << u"1.0"_s << u"https://example.com/dl"_s
                               << u"أنت على أحدث نسخة معلنة من الخادم (أو أحدث)."_s << false << QString()
                               << false;
        // The card and the offer part ways here. Being below the minimum is enough for the card
        // and its button, but the start-up offer also needs a latest version to announce.
        QTest::newRow("no latest, below minimum")
            << u"1.0.0"_s << QString() << u"2.0"_s << u"https://example.com/dl"_s
            << u"يتطلب الخادم نسخة أحدث"_s << true << QString() << false;
    }
    void statusAndOffer() {
        QFETCH(QString, installed);
        QFETCH(QString, latest);
        QFETCH(QString, minimum);
        QFETCH(QString, download);
        // latest_version is written even when the column is empty, while an empty minimum or
        // address leaves its key out. An empty latest is therefore tested as an empty text and not
        // as a missing key.
        Json m = Json::object();
        m["latest_version"] = latest.toStdString();
        if (!minimum.isEmpty())
            m["min_supported_version"] = minimum.toStdString();
        if (!download.isEmpty())
            m["download_url"] = download.toStdString();
        const auto data = DesktopAppManifestData::fromJson(m);
        const DesktopUpdateStatus status = DesktopUpdateStatus::of(installed, data);
        QFETCH(QString, cardTitle);
        QCOMPARE(status.cardTitle(), cardTitle);
        QFETCH(bool, downloadButton);
        QCOMPARE(status.offerDownload, downloadButton);
        const auto offer = DesktopUpdateOffer::of(installed, data);
        QFETCH(QString, offerTitle);
        // An empty title in the table stands for no offer, so the title column also decides
        // whether an offer may exist at all.
        QCOMPARE(offer.has_value(), !offerTitle.isEmpty());
        if (offer) {
            QCOMPARE(offer->title, offerTitle);
            QFETCH(bool, offerDownload);
            QCOMPARE(offer->downloadUrl.has_value(), offerDownload);
            // The required text quotes both versions as they were written, for example 1.4.0 and
            // 1.5, and does not pad the second to 1.5.0.
            if (offer->required)
                QCOMPARE(offer->text, u"نسختك الحالية ("_s + installed + u") أقل من الحد الأدنى المطلوب ("_s +
                                          minimum + u"). يرجى التحديث فوراً."_s);
        }
        // Without a manifest there is neither an offer nor a card. This runs for each row, so it
        // holds for every installed version in the table.
        QVERIFY(!DesktopUpdateOffer::of(installed, std::nullopt));
        QCOMPARE(DesktopUpdateStatus::of(installed, std::nullopt).card, DesktopUpdateStatus::Card::none);
    }
};

// No widgets are used here, so a QCoreApplication is enough; it supplies the event loop for the
// requests.
QTEST_GUILESS_MAIN(TstManifestStore)
#include "tst_manifest_store.moc"
