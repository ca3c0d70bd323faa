// A doctor's call as the waiting room hears it: from the click on "نداء" (online, the phrase already
// in the speech cache) to the phrase's first audible sample at the session's null sink, against a
// bare QMediaPlayer playing the same bell, then the same MP3 180 ms after the bell's end, to the
// MP3's first audible sample. Both recorded with parec on the same clock; rounds alternate and each
// side's value is the median of its rounds.
#include "bench_support.h"
#include "core/constants/desktop_theme.h"
#include "core/network/api_client.h"
#include "core/services/arabic_tts_service.h"
#include "core/services/queue_alert_bell.h"
#include "core/storage/storage_service.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/screens/queue/desktop_queue_screen.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/queue/queue_repository.h"
#include "features/queue/queue_row.h"
#include "multimedia_audio_platform.h"
#include "support/sink_capture.h"

#include <QApplication>
#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRounds = 7;
constexpr int kAudible = 100; // of 32767
constexpr int kBellGapMs = 180;

void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Milliseconds from `clickMs` to the first audible sample after the bell that follows it; absent
// when the recording does not show a bell and then a phrase.
std::optional<double> bellThenPhrase(const test::SinkCapture &capture, double clickMs) {
    std::size_t from = 0;
    while (from < capture.samples().size() && capture.sampleMs(from) < clickMs)
        ++from;
    const auto bell = capture.firstAudible(kAudible, from);
    if (!bell)
        return std::nullopt;
    const std::size_t bellEnd = capture.audibleEnd(*bell, kAudible, 50);
    const auto phrase = capture.firstAudible(kAudible, bellEnd + test::SinkCapture::msToSamples(100));
    if (!phrase)
        return std::nullopt;
    return capture.sampleMs(*phrase) - clickMs;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    DesktopTheme::apply(app);
    auto fail = [](const QString &why) {
        std::printf("call_to_voice: could not measure (%s)\n", qPrintable(why));
        return 1;
    };

    bench::Simulator server;
    if (!server.start(QStringLiteral(VELMORA_DEVSERVER_BIN),
                      {u"--seed-queue"_s, QString::number(kRounds + 4)}))
        return fail(server.errorText());
    const QByteArray token = server.signIn("07700000001", "doctor123");
    if (token.isEmpty())
        return fail(u"the doctor could not sign in"_s);

    MultimediaAudioPlatform audio;
    bench::FixedConnectivity online(ConnectivityKind::ethernet);
    PlatformServices services;
    services.audio = &audio;
    services.connectivity = &online;
    setPlatform(&services);
    // The services (the speech service holds the audio platform) go before the platform objects.
    struct Unregister {
        ~Unregister() {
            sl().reset();
            setPlatform(nullptr);
        }
    } unregister;

    QTemporaryDir dir;
    const QString cacheFolder = dir.filePath(u"tts_iraqi_cache"_s);
    bench::registerStorage(dir.path(), token);
    bench::registerQueueServices(dir.path(), server.apiBase());
    {
        AzureSpeechSettings cloud;
        cloud.key = u"test-speech-key"_s;
        cloud.region = u"local"_s;
        cloud.endpoint = server.origin() + u"/cognitiveservices/v1"_s;
        auto tts = std::make_unique<ArabicTtsService>(cloud, TtsPlatform{&audio, nullptr, &online});
        tts->setCacheFolder(cacheFolder);
        sl().registerInstance(std::move(tts));
    }
    ArabicTtsService &tts = sl().get<ArabicTtsService>();

    // The bell as the page rings it, for the baseline's player.
    const QString bellPath = dir.filePath(u"bell.wav"_s);
    {
        QFile bell(bellPath);
        if (!bell.open(QIODevice::WriteOnly) || bell.write(QueueAlertBell::_buildWavBell()) < 0)
            return fail(u"the bell could not be written"_s);
    }

    UserModel doctor;
    doctor.id = 1;
    doctor.name = u"طبيب"_s;
    doctor.role = u"doctor"_s;
    auto page = std::make_unique<DesktopQueueScreen>(doctor);
    DesktopQueueScreen &screen = *page;
    screen.resize(1280, 720);
    screen.show();
    if (screen.isLoading() && !bench::waitFor(&screen, &DesktopQueueScreen::loadFinished))
        return fail(u"the queue did not load"_s);

    // Every patient to be called gets the phrase into the cache first (heard once, stopped); the
    // file each one left is the baseline's MP3 for that round.
    struct Call {
        std::int64_t id;
        QString mp3;
    };
    std::vector<Call> calls;
    for (const Json &row : screen.rows()) {
        if (int(calls.size()) == kRounds)
            break;
        if (queueRowStatus(row) != u"waiting"_s)
            continue;
        const QStringList before = QDir(cacheFolder).entryList({u"*.mp3"_s}, QDir::Files);
        const bool spoken =
            QCoro::waitFor(tts.speakPatientQueue(queueRowPatientName(row), queueRowNumberText(row).toInt()));
        tts.stop();
        QString mp3;
        for (const QString &name : QDir(cacheFolder).entryList({u"*.mp3"_s}, QDir::Files))
            if (!before.contains(name))
                mp3 = QDir(cacheFolder).filePath(name);
        if (!spoken || mp3.isEmpty())
            return fail(u"the cloud voice did not fill the cache"_s);
        calls.push_back({queueRowId(row), mp3});
    }
    if (int(calls.size()) < kRounds)
        return fail(u"too few waiting patients"_s);

    QMediaPlayer player;
    QAudioOutput output;
    player.setAudioOutput(&output);

    std::vector<double> clicks;
    std::vector<double> bare;
    for (const Call &call : calls) {
        // The page: a click on the row's call button, the whole announcement and reload after it.
        {
            QWidget *card = screen.cardFor(call.id);
            QPushButton *button = card ? card->findChild<QPushButton *>(u"queueCall"_s) : nullptr;
            if (!button)
                return fail(u"no call button on a waiting row"_s);
            test::SinkCapture capture;
            if (!capture.start())
                return fail(capture.errorText());
            pause(300);
            const double clickMs = capture.nowMs();
            button->click();
            if (!bench::waitFor(&screen, &DesktopQueueScreen::actionFinished, 60000))
                return fail(u"the call did not finish"_s);
            pause(300);
            capture.stop();
            const std::optional<double> ms = bellThenPhrase(capture, clickMs);
            if (!ms)
                return fail(u"the call was not heard as a bell and a phrase"_s);
            clicks.push_back(*ms);
        }
        // The baseline: the same bell, then the same MP3 180 ms after its end.
        {
            test::SinkCapture capture;
            if (!capture.start())
                return fail(capture.errorText());
            pause(300);
            QEventLoop loop;
            bool bellDone = false;
            const auto connection = QObject::connect(
                &player, &QMediaPlayer::mediaStatusChanged, &loop, [&](QMediaPlayer::MediaStatus s) {
                    if (s != QMediaPlayer::EndOfMedia)
                        return;
                    if (!bellDone) {
                        bellDone = true;
                        QTimer::singleShot(kBellGapMs, &loop, [&] {
                            player.setSource(QUrl::fromLocalFile(call.mp3));
                            player.play();
                        });
                    } else {
                        loop.quit();
                    }
                });
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            const double startMs = capture.nowMs();
            player.setSource(QUrl::fromLocalFile(bellPath));
            player.play();
            loop.exec();
            QObject::disconnect(connection);
            player.stop();
            pause(300);
            capture.stop();
            const std::optional<double> ms = bellThenPhrase(capture, startMs);
            if (!ms)
                return fail(u"the bare player was not heard as a bell and a phrase"_s);
            bare.push_back(*ms);
        }
        std::fprintf(stderr, "round %zu: click to phrase %.1f ms, bare player %.1f ms\n", clicks.size(),
                     clicks.back(), bare.back());
    }
    const double value = bench::median(clicks);
    const double baseline = bench::median(bare);
    std::printf("call_to_voice: %.1f ms (ratio %.2f vs %.1f ms bare player, target <= 1.1)\n", value,
                value / baseline, baseline);
    return 0;
}
