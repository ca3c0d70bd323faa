// The real plug-ins reaching the test session's null sink: the synthesised bell as heard (length and
// both tones) and the system voice speaking with the cloud off.
#include "core/services/arabic_tts_service.h"
#include "core/services/queue_alert_bell.h"
#include "multimedia_audio_platform.h"
#include "text_to_speech_platform.h"

#include "support/sink_capture.h"
#include "support/test_helpers.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTextToSpeech>

using namespace Qt::Literals::StringLiterals;
using namespace velmora;

namespace {
// Of 32767; the bell's decay passes it at about 0.21 s (the sink loses a few ms of it under load).
constexpr int kAudible = 100;
} // namespace

class TstVoiceRealAudio : public QObject {
    Q_OBJECT
    MultimediaAudioPlatform m_audio;
    TextToSpeechPlatform m_speech;
    PlatformServices m_services;

  private slots:
    void initTestCase() {
        m_services.audio = &m_audio;
        m_services.speech = &m_speech;
        setPlatform(&m_services);
        QueueAlertBell::setAssetRoot(u":/"_s);
    }
    void cleanupTestCase() { setPlatform(nullptr); }

    void theBellIsHeardAtTheSink() {
        test::SinkCapture capture;
        QVERIFY2(capture.start(), qPrintable(capture.errorText()));
        QVERIFY(!test::awaitVoid(QueueAlertBell::play()));
        QTest::qWait(300);
        capture.stop();

        const auto first = capture.firstAudible(kAudible);
        QVERIFY2(first.has_value(), "nothing reached the sink");
        const std::size_t end = capture.audibleEnd(*first, kAudible, 50);
        const double seconds = double(end - *first) / test::SinkCapture::kRate;
        QVERIFY2(seconds > 0.15 && seconds < 0.27, qPrintable(QString::number(seconds)));
        // 880 Hz: 176 sign changes in the first 100 ms.
        const int crossings = capture.zeroCrossings(*first, test::SinkCapture::msToSamples(100));
        QVERIFY2(qAbs(crossings - 176) <= 3, qPrintable(QString::number(crossings)));
        // Then 660 Hz, measured well inside the second half.
        const double low = capture.frequencyHz(*first + test::SinkCapture::msToSamples(125),
                                               test::SinkCapture::msToSamples(60));
        QVERIFY2(qAbs(low - 660) < 660 * 0.05, qPrintable(QString::number(low)));
    }

    void theSystemVoiceIsHeardWithTheCloudOff() {
        QVERIFY2(!QTextToSpeech::availableEngines().isEmpty(),
                 "no speech engine installed (scripts/bootstrap)");
        QTemporaryDir cache;
        ArabicTtsService tts(AzureSpeechSettings(), TtsPlatform{&m_audio, &m_speech, nullptr});
        tts.setCacheFolder(cache.filePath(u"tts_iraqi_cache"_s));
        test::SinkCapture capture;
        QVERIFY2(capture.start(), qPrintable(capture.errorText()));
        QVERIFY(test::await(tts.speak(u"مرحبا بكم في العيادة"_s)).value.value_or(false));
        QVERIFY(test::waitUntil([&] { return !tts.systemSpeechRunning(); }, 20000));
        QTest::qWait(300);
        capture.stop();
        QVERIFY2(capture.firstAudible(kAudible).has_value(), "the system voice did not reach the sink");
        QVERIFY(QDir(cache.filePath(u"tts_iraqi_cache"_s)).isEmpty()); // nothing cached
    }
};

QTEST_MAIN(TstVoiceRealAudio)
#include "tst_voice_real_audio.moc"
