// The speech pipeline against the simulator's cloud voice, with recording audio and speech fakes:
// cache, cloud fetch, system engine, and the order of overlapping calls.
#include "core/services/arabic_tts_service.h"
#include "di/service_locator.h"

#include "support/devserver_fixture.h"
#include "support/recording_platform.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;
using namespace velmora;

namespace {

// Also the text cleanup() looks for in every captured message, so it has to be a string that no
// harmless log line would contain.
constexpr const char *kKey = "test-speech-key";
// The cache name of the call for محمد علي with number 5 in the ar-IQ-RanaNeural voice. It depends
// on the prepared text, so a change to the call's wording or to the text rules gives another name
// and the planted files below would no longer be found.
const QString kCallFile = u"86ca96ed2ae43b5249fea84768aa6879.mp3"_s;

// Reports whatever current holds at the moment of the question. subscribe drops its callback, so a
// test that changes current reaches the service only through its next checkConnectivity call.
class ManualConnectivity : public ConnectivityPlatform {
  public:
    std::vector<ConnectivityKind> current{ConnectivityKind::ethernet};
    std::vector<ConnectivityKind> checkConnectivity() override { return current; }
    void subscribe(std::function<void(const std::vector<ConnectivityKind> &)>) override {}
};

// Global because a Qt message handler is a plain function pointer and cannot carry the test
// object.
QStringList g_logLines;
// Messages are only stored, not passed on to an earlier handler. Tests read them to see which
// source was used, and cleanup() reads them to look for the key.
void collect(QtMsgType, const QMessageLogContext &, const QString &message) {
    g_logLines << message;
}

// size is the length of the whole result, the four bytes of the frame header included:
// fakeMp3(1000) is 4 + 996 bytes. The header is what looksLikeMp3 accepts, the filler carries no
// sound.
QByteArray fakeMp3(int size) {
    QByteArray bytes = QByteArray::fromHex("fffb9064");
    bytes += QByteArray(size - bytes.size(), '\x55');
    return bytes;
}

} // namespace

// Each test drives a real ArabicTtsService whose cloud address leads to the simulator and whose
// audio, speech and connectivity are fakes. What happened is read from three places: the
// simulator's request log, the sounds and phrases the fakes recorded, and the files in the cache
// folder. init() builds all of it anew, so no test depends on what another one left.
class TstArabicTtsService : public QObject {
    Q_OBJECT

    test::DevServer m_server;
    // Lives as long as the test object. init() removes only the cache folder inside it, so other
    // files written here stay for the tests that follow.
    QTemporaryDir m_dir;
    std::unique_ptr<test::RecordingAudio> m_audio;
    std::unique_ptr<test::RecordingSpeech> m_speech;
    std::unique_ptr<ManualConnectivity> m_net;
    // Holds raw pointers to the three fakes above. Declared last, it is destroyed first, and
    // cleanup() resets it before init() replaces the fakes.
    std::unique_ptr<ArabicTtsService> m_tts;

    // The explicit endpoint sends requests to the simulator in place of the region's public
    // address. limit is shortened by the tests that wait for a timeout, so that they take a
    // fraction of a second.
    AzureSpeechSettings cloud(std::chrono::milliseconds limit = AzureSpeechSettings::kTimeLimit) const {
        AzureSpeechSettings s;
        s.key = QString::fromLatin1(kKey);
        s.region = u"local"_s;
        s.endpoint = m_server.origin().toString() + u"/cognitiveservices/v1"_s;
        s.timeLimit = limit;
        return s;
    }
    QString cacheFolder() const { return m_dir.filePath(u"tts_iraqi_cache"_s); }
    QString cached(const QString &name) const { return cacheFolder() + u"/"_s + name; }
    // The log comes from the simulator and not from the service, so its size is the number of
    // requests that really arrived, failed ones included.
    Json speechLog() {
        return parseJson(m_server.request("GET", u"/__control/speech_log"_s).second).value_or(Json());
    }
    // A failed QVERIFY2 leaves only this helper: the test is marked as failed, yet its caller runs
    // on. The same holds for the other helpers that check something.
    void armFault(const char *kind, const Json &body) {
        const auto [status, answer] =
            m_server.request("POST", u"/__control/"_s + QLatin1String(kind), toJsonBytes(body));
        QVERIFY2(status == 200, answer.constData());
    }
    // Creates the missing parent folders too, because init() has removed the cache folder and the
    // service may not have made it yet.
    void writeFile(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    // Waits for the coroutine with the event loop running. A call that delivers no value counts as
    // false, so QVERIFY(speak(...)) also catches one that did not finish.
    bool speak(const QString &text) { return test::await(m_tts->speak(text)).value.value_or(false); }
    // Name and number must match callText(), as both belong to kCallFile.
    bool speakCall() { return test::await(m_tts->speakPatientQueue(u"محمد علي"_s, 5)).value.value_or(false); }
    // Builds the expected phrase with the service's own two steps, wording first and then the
    // rewriting for the ear. The literal result is checked in tst_iraqi_speech_text.cpp.
    QString callText() const {
        return ArabicTtsService::prepareIraqiText(ArabicTtsService::queueCallText(u"محمد علي"_s, 5));
    }
    // Besides the spoken phrase it demands that no sound was tried and no file was left in the
    // cache, so it does not suit a test that plants a cached file first.
    void expectSystemEngineSpokeTheCall() {
        QCOMPARE(m_speech->spoken.size(), size_t(1));
        QCOMPARE(m_speech->spoken[0].text, callText());
        QVERIFY(m_audio->sounds.empty());
        QVERIFY(!QFileInfo::exists(cached(kCallFile)));
    }

  private slots:
    void initTestCase() { qInstallMessageHandler(collect); }
    // A null handler brings back Qt's default one, so later messages no longer go to collect.
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    // Runs before every data row as well. The fakes must exist before the service, which receives
    // their addresses.
    void init() {
        // Also clears the faults and the request log of the test before, which would otherwise
        // spoil the counts.
        m_server.reset();
        // With the folder gone, the first call of a test finds nothing cached unless the test
        // plants a file itself.
        QDir(cacheFolder()).removeRecursively();
        g_logLines.clear();
        m_audio = std::make_unique<test::RecordingAudio>();
        m_speech = std::make_unique<test::RecordingSpeech>();
        m_net = std::make_unique<ManualConnectivity>();
        m_tts = std::make_unique<ArabicTtsService>(cloud(),
                                                   TtsPlatform{m_audio.get(), m_speech.get(), m_net.get()});
        m_tts->setCacheFolder(cacheFolder());
    }
    // The service goes first, so that messages from its destruction are searched too. A log line
    // with the speech key fails whichever test produced it.
    void cleanup() {
        m_tts.reset();
        for (const QString &line : std::as_const(g_logLines))
            QVERIFY2(!line.contains(QLatin1String(kKey)), qPrintable(line));
    }

    void firstCallIsFetchedAndCachedRepeatSendsNothing() {
        QVERIFY(speakCall());
        Json log = speechLog();
        QCOMPARE(log.size(), size_t(1));
        // A reference into log, which must therefore stay alive and unchanged while call is used.
        const Json &call = log[0];
        QCOMPARE(call["status"].get<int>(), 200);
        QVERIFY(call["key_valid"].get<bool>());
        QVERIFY(!call["authorization_present"].get<bool>()); // never the clinic's token
        QCOMPARE(fromStd(call["headers"]["content-type"].get<std::string>()), u"application/ssml+xml"_s);
        QCOMPARE(fromStd(call["headers"]["x-microsoft-outputformat"].get<std::string>()),
                 u"audio-48khz-192kbitrate-mono-mp3"_s);
        QCOMPARE(fromStd(call["headers"]["user-agent"].get<std::string>()), u"radev-izarez-ura/1.0"_s);
        // Compares the whole request body, so the voice, the speed of 0.82 (a rate of -18%) and
        // the escaping are fixed together.
        QCOMPARE(fromStd(call["ssml"].get<std::string>()),
                 ArabicTtsService::_buildIraqiSsml(callText(), u"ar-IQ-RanaNeural"_s, 0.82));

        QFile file(cached(kCallFile));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray mp3 = file.readAll();
        // More than 1000 bytes is also what the cache asks of a file before playing it; a smaller
        // download would not be found again.
        QVERIFY(mp3.size() > 1000);
        QVERIFY(ArabicTtsService::looksLikeMp3(mp3));
        // In Qt's permission flags the lowest hex digit stands for others and the next one for the
        // group, so the mask 0x0077 picks out all six of their bits and the result has to be
        // empty.
        QCOMPARE(QFileInfo(cacheFolder()).permissions() & 0x0077, QFileDevice::Permissions()); // owner only
        QCOMPARE(m_audio->sounds.size(), size_t(1));
        QCOMPARE(m_audio->sounds[0].path, cached(kCallFile));
        QVERIFY(m_speech->spoken.empty());

        // The repeat must add a sound but no request: the log stays at one entry while the sounds
        // grow to two.
        QVERIFY(speakCall());
        QCOMPARE(speechLog().size(), size_t(1));
        QCOMPARE(m_audio->sounds.size(), size_t(2));
        QCOMPARE(m_audio->sounds[1].path, cached(kCallFile));
        // QStringList::contains compares entire entries, so the log line has to match exactly.
        QVERIFY(g_logLines.contains(u"[TTS] ▶ من الكاش"_s));
    }

    void cloudFailuresFallBackToTheSystemEngine_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("200 of 400 bytes") << u"short"_s;
        QTest::newRow("200 HTML page") << u"html"_s;
        QTest::newRow("200 audio/mpeg that is HTML") << u"html as audio"_s;
        QTest::newRow("401 wrong key") << u"401"_s;
        QTest::newRow("415") << u"415"_s;
        QTest::newRow("429") << u"429"_s;
        QTest::newRow("500") << u"500"_s;
        QTest::newRow("502") << u"502"_s;
        QTest::newRow("dropped") << u"drop"_s;
        QTest::newRow("slower than the limit") << u"latency"_s;
        QTest::newRow("hangs") << u"hang"_s;
    }
    // Whatever goes wrong at the cloud, the patient is still called: speakPatientQueue reports
    // true because the system engine took over, and the bad answer must not end up in the cache.
    void cloudFailuresFallBackToTheSystemEngine() {
        QFETCH(QString, fault);
        const std::string path = CloudPath;
        // 2026 bytes long, so the 1000-byte rule alone would let it pass. It has to be refused for
        // what it is, even when the answer claims to be audio/mpeg.
        const std::string html = "<html><body>" + std::string(2000, 'x') + "</body></html>";
        // 400 bytes with status 200 and the right content type: only the length and the bytes
        // themselves give it away.
        if (fault == u"short"_s)
            armFault("fail", {{"path", path},
                              {"status", 200},
                              {"body", std::string(400, 'A')},
                              {"content_type", "audio/mpeg"}});
        else if (fault == u"html"_s)
            armFault("fail",
                     {{"path", path}, {"status", 200}, {"body", html}, {"content_type", "text/html"}});
        else if (fault == u"html as audio"_s)
            armFault("fail",
                     {{"path", path}, {"status", 200}, {"body", html}, {"content_type", "audio/mpeg"}});
        else if (fault == u"401"_s) {
            // No fault is armed here. The simulator checks the key itself and answers 401.
            AzureSpeechSettings s = cloud();
            s.key = u"wrong-key"_s;
            m_tts->setCloudSettings(s);
        } else if (fault == u"drop"_s)
            // Qt sends a request again by itself when the connection closes before any answer byte.
            armFault("drop", {{"path", path}, {"count", 2}});
        else if (fault == u"latency"_s) {
            // The limit of 400 ms runs out long before the 3000 ms delay, so the fallback comes
            // from the timeout and not from an answer.
            m_tts->setCloudSettings(cloud(std::chrono::milliseconds(400)));
            armFault("latency", {{"ms", 3000}, {"path_prefix", path}});
        } else if (fault == u"hang"_s) {
            // A hanging server gives no answer at all, which leaves the time limit as the only way
            // out.
            m_tts->setCloudSettings(cloud(std::chrono::milliseconds(400)));
            armFault("hang", {{"enabled", true}});
        } else
            armFault("fail", {{"path", path}, {"status", fault.toInt()}, {"body", "{\"error\":\"no\"}"}});

        QVERIFY(speakCall());
        expectSystemEngineSpokeTheCall();
        // One request for each failure: the service itself does not try again. Only the dropped
        // connection shows two, from Qt's own resend, which is why that fault is armed for two
        // requests.
        QCOMPARE(speechLog().size(), size_t(fault == u"drop"_s ? 2 : 1));
        m_server.reset(); // lifts the hang before the next test
    }

    void unconfiguredOrOfflineSendsNothing_data() {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("online");
        QTest::newRow("not configured") << false << true;
        QTest::newRow("offline") << true << false;
    }
    // Both conditions must be noticed before anything is sent, so the log has to be empty and not
    // merely hold a failed request.
    void unconfiguredOrOfflineSendsNothing() {
        QFETCH(bool, configured);
        QFETCH(bool, online);
        if (!configured)
            m_tts->setCloudSettings(AzureSpeechSettings());
        // The service was built while the fake still reported ethernet, so this row passes only if
        // connectivity is asked for at the time of speaking.
        if (!online)
            m_net->current = {ConnectivityKind::none};
        QVERIFY(speakCall());
        expectSystemEngineSpokeTheCall();
        QCOMPARE(speechLog().size(), size_t(0));
    }

    void cachedFileCountsAbove1000Bytes_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("played");
        QTest::newRow("1000 bytes") << 1000 << false;
        QTest::newRow("1001 bytes") << 1001 << true;
    }
    // Pins the edge of the size rule: a file of exactly 1000 bytes is ignored, one of 1001 is
    // played.
    void cachedFileCountsAbove1000Bytes() {
        QFETCH(int, size);
        QFETCH(bool, played);
        // Without the cloud a refused file cannot be fetched anew, so each row ends in exactly one
        // of two places: the audio player or the system engine.
        m_tts->setCloudSettings(AzureSpeechSettings());
        writeFile(cached(kCallFile), fakeMp3(size));
        QVERIFY(speakCall());
        QCOMPARE(m_audio->sounds.size(), size_t(played ? 1 : 0));
        QCOMPARE(m_speech->spoken.size(), size_t(played ? 0 : 1));
    }

    void anUnplayableCachedFileIsReplaced() {
        // A captive portal's page saved by an older version: it fails to play, is deleted and fetched anew.
        writeFile(cached(kCallFile), "<html>" + QByteArray(3000, 'x') + "</html>");
        // The planted page is 3013 bytes long and so passes the size rule; its content shows only
        // when playback fails. One call must then go through play, delete, fetch and play again.
        QVERIFY(speakCall());
        QCOMPARE(m_audio->sounds.size(), size_t(2));
        QCOMPARE(m_audio->sounds[0].end, std::optional(PlaybackEnd::failed));
        QVERIFY(ArabicTtsService::looksLikeMp3(m_audio->sounds[1].bytes));
        QCOMPARE(speechLog().size(), size_t(1));
        QFile file(cached(kCallFile));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(ArabicTtsService::looksLikeMp3(file.readAll()));
    }

    // The broken file is deleted even though nothing can replace it, so the next call does not
    // stumble over it again.
    void anUnplayableCachedFileWithoutCloudGoesToTheSystemEngine() {
        m_tts->setCloudSettings(AzureSpeechSettings());
        writeFile(cached(kCallFile), "<html>" + QByteArray(3000, 'x') + "</html>");
        QVERIFY(speakCall());
        QVERIFY(!QFileInfo::exists(cached(kCallFile)));
        QCOMPARE(m_speech->spoken.size(), size_t(1));
    }

    void aSlowFetchOvertakenByACachedPhraseNeverPlays() {
        const QString greeting = u"أهلاً وسهلاً"_s;
        // The name has to be built from the prepared text and the voice in use, as the service
        // does, or the planted file would be missed and the greeting fetched.
        const QString greetingFile = ArabicTtsService::cacheFileName(
            u"ar-IQ-RanaNeural"_s, ArabicTtsService::prepareIraqiText(greeting));
        writeFile(cached(greetingFile), fakeMp3(4000));
        armFault("latency", {{"ms", 1200}, {"path_prefix", CloudPath}});

        // Empty until the coroutine ends, which keeps "still running" apart from "returned false".
        std::optional<bool> slow;
        // The coroutine reaches its captures through this lambda object, so call must stay alive
        // until the task has finished.
        auto call = [&]() -> QCoro::Task<void> {
            slow = co_await m_tts->speakPatientQueue(u"محمد علي"_s, 5);
        };
        auto running = call();
        // Speaking the greeting only once the first request has reached the simulator fixes the
        // order: the older call is waiting for its download when the newer one begins.
        QVERIFY(test::waitUntil([&] { return speechLog().size() == 1; }));
        QVERIFY(speak(greeting));
        QVERIFY(test::waitUntil([&] { return slow.has_value(); }, 10000));
        // The overtaken call reports false and is not handed to the system engine, since the newer
        // phrase has taken its place.
        QCOMPARE(*slow, false);
        QCOMPARE(m_audio->sounds.size(), size_t(1));
        QCOMPARE(m_audio->sounds[0].path, cached(greetingFile));
        QVERIFY(m_speech->spoken.empty());
        QVERIFY(QFileInfo(cached(kCallFile)).size() > 1000); // the download stays cached
    }

    // stop() has to outlast the download: the answer arrives about 800 ms later and must find that
    // its call no longer counts.
    void stopDuringTheDownloadPlaysNothing() {
        armFault("latency", {{"ms", 800}, {"path_prefix", CloudPath}});
        std::optional<bool> result;
        auto call = [&]() -> QCoro::Task<void> {
            result = co_await m_tts->speakPatientQueue(u"محمد علي"_s, 5);
        };
        auto running = call();
        QVERIFY(test::waitUntil([&] { return speechLog().size() == 1; }));
        m_tts->stop();
        QVERIFY(test::waitUntil([&] { return result.has_value(); }, 10000));
        QCOMPARE(*result, false);
        QVERIFY(m_audio->sounds.empty());
        // Being stopped is not a cloud failure, so the fallback must stay silent too.
        QVERIFY(m_speech->spoken.empty());
        QVERIFY(!m_tts->soundPlaying());
    }

    // The parent of the cache folder is an ordinary file, so creating the folder fails for every
    // user. Missing write permission would not stop a test run as root.
    void anUnwritableCacheFallsBackWithoutCaching() {
        const QString blocker = m_dir.filePath(u"not-a-folder"_s);
        writeFile(blocker, "x");
        m_tts->setCacheFolder(blocker + u"/tts_iraqi_cache"_s);
        QVERIFY(speakCall());
        // The cloud is still asked. Only the saving fails, and with no file to play the system
        // engine speaks.
        QCOMPARE(speechLog().size(), size_t(1));
        QCOMPARE(m_speech->spoken.size(), size_t(1));
        QVERIFY(m_audio->sounds.empty());
    }

#ifdef Q_OS_UNIX
    // A folder owned by someone else may hold files the service did not write, so nothing in it is
    // played and nothing is written to it.
    void aCacheFolderOfAnotherUserIsIgnored() {
        if (::geteuid() != 0)
            QSKIP("handing a folder to another user needs root");
        writeFile(cached(kCallFile), fakeMp3(5000)); // planted
        // Only the folder changes hands, the file inside still belongs to root. The test therefore
        // shows that the owner of the folder is what counts.
        QVERIFY(::chown(QFile::encodeName(cacheFolder()).constData(), 65534, 65534) == 0);
        QVERIFY(speakCall());
        QVERIFY(m_audio->sounds.empty()); // the planted file is not played
        QCOMPARE(m_speech->spoken.size(), size_t(1));
        QFile planted(cached(kCallFile));
        QVERIFY(planted.open(QIODevice::ReadOnly));
        QCOMPARE(planted.readAll(), fakeMp3(5000)); // nor overwritten
    }
#endif

    // exact lists the languages the fake engine has, calls the languages the service should ask
    // for and in which order. The search stops at the first match, so ar-SA is asked for only
    // after ar-IQ was refused.
    void systemEngineLanguageRateAndVolume_data() {
        QTest::addColumn<QStringList>("exact");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("Iraqi voice present") << QStringList{u"ar-IQ"_s} << QStringList{u"ar-IQ"_s};
        QTest::newRow("Iraqi refused, Saudi used")
            << QStringList{u"ar-SA"_s} << QStringList{u"ar-IQ"_s, u"ar-SA"_s};
        QTest::newRow("neither") << QStringList{} << QStringList{u"ar-IQ"_s, u"ar-SA"_s};
    }
    void systemEngineLanguageRateAndVolume() {
        QFETCH(QStringList, exact);
        QFETCH(QStringList, calls);
        m_tts->setCloudSettings(AzureSpeechSettings());
        m_speech->exactLanguages = QSet<QString>(exact.begin(), exact.end());
        // With neither language present the welcome is still spoken, so this must be true in all
        // three rows.
        QVERIFY(test::await(m_tts->speakDoctorWelcome(u"سامر"_s)).value.value());
        QCOMPARE(m_speech->languageCalls, calls);
        QCOMPARE(m_speech->spoken.size(), size_t(1));
        // The welcome's speed of 0.8 becomes an engine rate of 0.6. The small tolerance allows for
        // rounding in doubles.
        QVERIFY(qAbs(m_speech->spoken[0].rate - ArabicTtsService::systemEngineRate(0.8)) < 1e-9);
        QCOMPARE(m_speech->spoken[0].volume, 1.0);
    }

    void flagsAndCompletion_data() {
        QTest::addColumn<bool>("cached");
        QTest::newRow("cached phrase") << true;
        QTest::newRow("system engine") << false;
    }
    void flagsAndCompletion() {
        // This local flag hides the method of the same name, hence this->cached below.
        QFETCH(bool, cached);
        m_tts->setCloudSettings(AzureSpeechSettings());
        if (cached)
            writeFile(this->cached(kCallFile), fakeMp3(2000));
        // Each sound lasts 150 ms, long enough to look at the flags while it is still running.
        m_audio->behaviour = [](const test::RecordedSound &) { return test::SoundBehaviour{5, 150, false}; };
        m_speech->behave = test::SoundBehaviour{5, 150, false};
        int completions = 0;
        m_tts->onComplete([&] { ++completions; });
        // speakPatientQueue returns once the phrase has begun, not when it ends; the end is told
        // through onComplete.
        QVERIFY(speakCall());
        QVERIFY(m_tts->soundPlaying());
        // soundPlaying covers both sources, systemSpeechRunning only the engine, so the second one
        // tells them apart.
        QCOMPARE(m_tts->systemSpeechRunning(), !cached);
        QVERIFY(test::waitUntil([&] { return completions == 1; }));
        QVERIFY(!m_tts->soundPlaying());
        QVERIFY(!m_tts->systemSpeechRunning());

        // A phrase cut off by stop is not a completion.
        QVERIFY(speakCall());
        m_tts->stop();
        // Twice the length of the phrase, so a completion wrongly reported after stop would have
        // arrived by now.
        QTest::qWait(300);
        QCOMPARE(completions, 1);
        QVERIFY(!m_tts->soundPlaying());
    }

    // Three ways to get false: blank text, no output at all although a good file is cached, and a
    // speech engine that says it is unavailable.
    void nothingToSayOrNothingToSayItWith() {
        QVERIFY(!speak(u"   "_s));
        QVERIFY(m_audio->sounds.empty() && m_speech->spoken.empty());

        writeFile(cached(kCallFile), fakeMp3(2000));
        m_tts->setPlatform(TtsPlatform{nullptr, nullptr, m_net.get()});
        QVERIFY(!speakCall());
        QVERIFY(!m_tts->soundPlaying() && !m_tts->systemSpeechRunning());

        m_speech->available = false;
        m_tts->setPlatform(TtsPlatform{m_audio.get(), m_speech.get(), nullptr});
        m_tts->setCloudSettings(AzureSpeechSettings());
        QVERIFY(!speak(u"مرحبا"_s));
    }

    void oneInstanceForTheProcess() {
        PlatformServices services;
        services.audio = m_audio.get();
        services.speech = m_speech.get();
        services.connectivity = m_net.get();
        // The address of a local is registered, so it has to be taken back before this function
        // returns; the setPlatform(nullptr) at the end does that.
        setPlatform(&services);
        sl().reset();
        setupServiceLocator();
        ArabicTtsService &a = ArabicTtsService::instance();
        QCOMPARE(&a, &ArabicTtsService::instance());
        QCOMPARE(a.voice(), IraqiVoice::ranaFemale);
        // Cloud off and an empty cache folder leave only the system engine, whose record then
        // shows that the instance uses the platform registered above.
        a.setCloudSettings(AzureSpeechSettings());
        a.setCacheFolder(cacheFolder());
        QVERIFY(test::await(a.speak(u"مرحبا"_s)).value.value());
        QCOMPARE(m_speech->spoken.size(), size_t(1)); // the platform of the process
        sl().reset();
        setPlatform(nullptr);
    }

  private:
    // Both the path the faults are armed for and the end of the address built in cloud(). If the
    // two differ, faults limited to a path miss the speech request.
    static constexpr const char *CloudPath = "/cognitiveservices/v1";
};

// A QCoreApplication is enough: the coroutines, timers and network need an event loop but no
// window system.
QTEST_GUILESS_MAIN(TstArabicTtsService)
#include "tst_arabic_tts_service.moc"
