// What the waiting room hears, with the real audio and speech plug-ins at the test session's null
// sink: a doctor's call from the queue page (the bell first, 880 Hz then 660 Hz, then the spoken
// call), and the goodbye heard to its end before the session ends.
#include "core/constants/desktop_theme.h"
#include "core/services/arabic_tts_service.h"
#include "core/services/queue_alert_bell.h"
#include "core/widgets/dialogs.h"
#include "features/doctor_desktop/layout/desktop_shell.h"
#include "features/doctor_desktop/screens/queue/desktop_queue_screen.h"
#include "multimedia_audio_platform.h"
#include "support/auth_test_env.h"
#include "support/devserver_fixture.h"
#include "support/sink_capture.h"
#include "support/test_helpers.h"
#include "text_to_speech_platform.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextToSpeech>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int kAudible = 100; // of 32767
}

class TstQueueRealAudio : public QObject {
    Q_OBJECT
    MultimediaAudioPlatform m_audio;
    TextToSpeechPlatform m_speech;
    PlatformServices m_services;
    test::DevServer m_server;
    QTemporaryDir m_dir;

    // The registry of the module over the simulator, the speech service on the real plug-ins with
    // the cloud voice off (the system engine speaks).
    std::unique_ptr<test::AuthRegistry> registry() {
        m_server.reset();
        auto r = std::make_unique<test::AuthRegistry>(m_server.apiBase());
        r->saveToken(m_server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                         QString::fromLatin1(test::DevServer::doctorPassword)));
        auto tts = std::make_unique<ArabicTtsService>(AzureSpeechSettings{},
                                                      TtsPlatform{&m_audio, &m_speech, nullptr});
        tts->setCacheFolder(m_dir.filePath(u"tts_iraqi_cache"_s));
        sl().registerInstance(std::move(tts));
        return r;
    }
    static UserModel doctor() {
        UserModel u;
        u.id = 1;
        u.name = u"سامر"_s;
        u.role = u"doctor"_s;
        return u;
    }

  private slots:
    void initTestCase() {
        DesktopTheme::apply(*qApp);
        QVERIFY2(!QTextToSpeech::availableEngines().isEmpty(),
                 "no speech engine installed (scripts/bootstrap)");
        m_services.audio = &m_audio;
        m_services.speech = &m_speech;
        setPlatform(&m_services);
        QueueAlertBell::setAssetRoot(u":/"_s);
    }
    void cleanupTestCase() { setPlatform(nullptr); }

    void aDoctorsCallIsBellThenSpeech() {
        auto r = registry();
        auto screen = std::make_unique<DesktopQueueScreen>(doctor());
        screen->resize(1100, 700);
        screen->show();
        QVERIFY(test::waitUntil([&] { return !screen->isLoading(); }, 10000));
        std::int64_t id = 0;
        for (const Json &row : screen->rows())
            if (queueRowStatus(row) == QueueStatus::waiting)
                id = queueRowId(row);
        QVERIFY(id > 0);

        test::SinkCapture capture;
        QVERIFY2(capture.start(), qPrintable(capture.errorText()));
        QTest::mouseClick(screen->cardFor(id)->findChild<QPushButton *>(u"queueCall"_s), Qt::LeftButton);
        QVERIFY(screen->isBusy());
        QVERIFY(test::waitUntil([&] { return !screen->isBusy(); }, 60000));
        QTest::qWait(300);
        capture.stop();

        const auto bell = capture.firstAudible(kAudible);
        QVERIFY2(bell.has_value(), "nothing reached the sink");
        // The bell: about 0.21 s audible, 880 Hz (176 sign changes in its first 100 ms), then 660 Hz.
        const std::size_t bellEnd = capture.audibleEnd(*bell, kAudible, 50);
        const double seconds = double(bellEnd - *bell) / test::SinkCapture::kRate;
        QVERIFY2(seconds > 0.15 && seconds < 0.27, qPrintable(QString::number(seconds)));
        const int crossings = capture.zeroCrossings(*bell, test::SinkCapture::msToSamples(100));
        QVERIFY2(qAbs(crossings - 176) <= 3, qPrintable(QString::number(crossings)));
        const double low = capture.frequencyHz(*bell + test::SinkCapture::msToSamples(125),
                                               test::SinkCapture::msToSamples(60));
        QVERIFY2(qAbs(low - 660) < 660 * 0.05, qPrintable(QString::number(low)));
        // Then the spoken call, after the bell and the pause behind it.
        const auto speech = capture.firstAudible(kAudible, bellEnd + test::SinkCapture::msToSamples(100));
        QVERIFY2(speech.has_value(), "the call was not heard after the bell");
        const double speechSeconds =
            double(capture.audibleEnd(*speech, kAudible, 400) - *speech) / test::SinkCapture::kRate;
        QVERIFY2(speechSeconds > 0.5, qPrintable(QString::number(speechSeconds)));
        screen.reset();
    }

    void theGoodbyeIsHeardBeforeTheSessionEnds() {
        auto r = registry();
        QCoro::waitFor(r->storage().setDesktopVoiceAssistantEnabled(true));
        auto auth = sl().create<AuthController>();
        auto shell = std::make_unique<DesktopShell>(doctor(), *auth);
        shell->show();
        QTest::qWait(100);
        sl().get<ArabicTtsService>().stop(); // the greeting is not what this test listens for

        test::SinkCapture capture;
        QVERIFY2(capture.start(), qPrintable(capture.errorText()));
        // The moment the session ends, the recording stops: whatever the goodbye did not finish by
        // then is missing from it.
        connect(
            auth.get(), &AuthController::stateChanged, this, [&capture] { capture.stop(); },
            Qt::SingleShotConnection);
        Dialogs::preAnswer({true});
        shell->requestSignOut();
        QVERIFY(test::waitUntil([&] { return std::holds_alternative<AuthUnauthenticated>(auth->state()); },
                                30000));
        Dialogs::resetTestHook();

        const auto first = capture.firstAudible(kAudible);
        QVERIFY2(first.has_value(), "the goodbye was not heard");
        // Without the wait the session would end as soon as the phrase began, and the recording with
        // it: a goodbye of well over a second is one that was heard through.
        const std::size_t end = capture.audibleEnd(*first, kAudible, 300);
        const double seconds = double(end - *first) / test::SinkCapture::kRate;
        QVERIFY2(seconds > 1.0, qPrintable(QString::number(seconds)));
        shell.reset();
    }
};

QTEST_MAIN(TstQueueRealAudio)
#include "tst_queue_real_audio.moc"
