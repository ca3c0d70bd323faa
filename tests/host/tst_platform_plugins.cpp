// The platform plug-ins on their own, without the host or the module.
#include "desktop_link_opener.h"
#include "multimedia_audio_platform.h"
#include "qt_printing_platform.h"
#include "splash_screen_platform.h"
#include "text_to_speech_platform.h"

#include "support/test_helpers.h"

#include <QLocalServer>
#include <QPagedPaintDevice>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextToSpeech>
#include <QtEndian>

using namespace Qt::Literals::StringLiterals;
using namespace velmora;

// Lets PlaybackEnd be a column type in a QtTest data table. The macro has to stand outside every
// namespace, hence the qualified name.
Q_DECLARE_METATYPE(velmora::PlaybackEnd)

namespace {
constexpr int kCallbackLimitMs = 30000;

// How an utterance ended: the ends reported during the call itself, in all (once settled), the last.
struct SpeechEnds {
    // Copied from `calls` before any event is processed, so anything but 0 means that the callback
    // ran inside speak().
    int duringTheCall = 0;
    int calls = 0;
    // Starts as true so that a failure can only be the callback's doing.
    bool ok = true;
};

// One second of 8 kHz mono silence.
QByteArray silentWav() {
    // 8000 samples of two bytes make 16000 data bytes; at 8000 samples per second that lasts one
    // second, long enough to be stopped or replaced while it plays.
    const quint32 samples = 8000;
    QByteArray wav;
    // Both helpers append the value's bytes as they lie in memory, so callers convert to
    // little-endian first, the byte order WAV requires on any machine.
    auto put32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
    wav.append("RIFF");
    // The RIFF size leaves out its own eight-byte header: 36 bytes of remaining headers plus 16000
    // of samples give 16036, for a file of 16044 bytes.
    put32(qToLittleEndian<quint32>(36 + samples * 2));
    wav.append("WAVEfmt ");
    // The format chunk is 16 bytes long: PCM, one channel, 8000 samples per second, 8000 * 2 =
    // 16000 bytes per second, 2 bytes per frame, 16 bits per sample. These values depend on each
    // other and must change together.
    put32(qToLittleEndian<quint32>(16));
    put16(qToLittleEndian<quint16>(1));
    put16(qToLittleEndian<quint16>(1));
    put32(qToLittleEndian<quint32>(8000));
    put32(qToLittleEndian<quint32>(16000));
    put16(qToLittleEndian<quint16>(2));
    put16(qToLittleEndian<quint16>(16));
    wav.append("data");
    put32(qToLittleEndian<quint32>(samples * 2));
    wav.append(QByteArray(int(samples * 2), '\0'));
    return wav;
}

// Gives a callback that arrived once the chance to arrive again.
void settle() {
    // The sleeps give other threads time to post a late callback, which the next processEvents
    // then delivers.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(10);
    }
}

// Speaks one text and waits for its end. The callback writes into the local `ends` by reference,
// so the result is returned only after the wait and the pause that catches a repeated report.
SpeechEnds speakToTheEnd(TextToSpeechPlatform &speech, const QString &text) {
    SpeechEnds ends;
    speech.speak(text, 0.0, 1.0, {{}, [&ends](bool ok) {
                                      ++ends.calls;
                                      ends.ok = ok;
                                  }});
    ends.duringTheCall = ends.calls;
    // On a timeout the count is still 0, so the caller's comparison with 1 fails. QVERIFY can't be
    // used here because it returns without a value.
    if (!test::waitUntil([&] { return ends.calls > 0; }, kCallbackLimitMs))
        return ends;
    settle();
    return ends;
}
} // namespace

class PlatformPluginsTest : public QObject {
    Q_OBJECT

  private slots:
    // The first three rows can't be played at all and must fail; the last two start a playable
    // sound and cut it short, which must be reported as `stopped`, not as `ended` or `failed`.
    void audioReportsTheEndExactlyOnce_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<PlaybackEnd>("expected");
        QTest::newRow("bytes that are not audio") << u"garbage"_s << PlaybackEnd::failed;
        QTest::newRow("missing file") << u"missing file"_s << PlaybackEnd::failed;
        QTest::newRow("missing resource") << u"missing resource"_s << PlaybackEnd::failed;
        QTest::newRow("stopped") << u"stop"_s << PlaybackEnd::stopped;
        QTest::newRow("cut off by the next sound") << u"replaced"_s << PlaybackEnd::stopped;
    }
    void audioReportsTheEndExactlyOnce() {
        QFETCH(QString, how);
        QFETCH(PlaybackEnd, expected);
        MultimediaAudioPlatform audio;
        AudioPlayer *player = audio.createPlayer();
        // Separate counters for the two sounds, so in the "replaced" row an end credited to the
        // wrong sound shows up as a wrong count.
        int first = 0, second = 0;
        PlaybackEnd firstEnd{};
        PlaybackHandlers handlers{{}, [&](PlaybackEnd end) {
                                      ++first;
                                      firstEnd = end;
                                  }};
        // The "stop" and "replaced" rows both fall through to the last branch, as they need a
        // sound that really plays.
        if (how == u"garbage"_s)
            player->playBytes(QByteArray(4096, 'x'), u"audio/mpeg"_s, handlers);
        else if (how == u"missing file"_s)
            player->playFile(u"/nonexistent/folder/bell.mp3"_s, handlers);
        else if (how == u"missing resource"_s)
            player->playFile(u":/nothing/here.mp3"_s, handlers);
        else
            player->playBytes(silentWav(), u"audio/wav"_s, handlers);
        // Never from inside the call: the caller may start the next sound from its callback.
        QCOMPARE(first, 0);

        // No event has been processed since the start and the sound lasts a second, so it can't
        // have ended by itself yet.
        if (how == u"stop"_s)
            player->stop();
        // The replacement is undecodable on purpose: it cuts off the first sound and then ends
        // quickly with its own single report.
        if (how == u"replaced"_s)
            player->playBytes(QByteArray(4096, 'x'), u"audio/mpeg"_s, {{}, [&](PlaybackEnd) { ++second; }});

        QVERIFY(test::waitUntil([&] { return first > 0; }, kCallbackLimitMs));
        if (how == u"replaced"_s)
            QVERIFY(test::waitUntil([&] { return second > 0; }, kCallbackLimitMs));
        settle();
        QCOMPARE(first, 1);
        QCOMPARE(firstEnd, expected);
        // Only the "replaced" row starts a second sound, so the other rows expect 0 here.
        QCOMPARE(second, how == u"replaced"_s ? 1 : 0);
    }

    void speechFailsOnceForNothingToSay() {
        TextToSpeechPlatform speech;
        const SpeechEnds ends = speakToTheEnd(speech, u"   "_s);
        QCOMPARE(ends.duringTheCall, 0);
        QCOMPARE(ends.calls, 1);
        QCOMPARE(ends.ok, false);
    }

    void speechWithoutEngineIsUnavailable() {
        // The expectations below hold only without an engine, so a machine that has one skips the
        // test.
        if (!QTextToSpeech::availableEngines().isEmpty())
            QSKIP("a speech engine is installed on this machine");
        TextToSpeechPlatform speech;
        QVERIFY(!speech.isAvailable());
        QVERIFY(!speech.setLanguage(u"ar-IQ"_s));
        const SpeechEnds ends = speakToTheEnd(speech, u"مرحبا"_s);
        QCOMPARE(ends.calls, 1);
        QCOMPARE(ends.ok, false);
    }

    // A speech service that takes the connection and never answers (seen: a speech-dispatcher stuck on
    // its sound output held the whole window inside the engine's opening) holds the caller only for
    // the bounded wait: the engine counts as unavailable, an utterance fails, and closing the platform
    // does not wait for the stuck engine.
    void speechServiceThatNeverAnswers() {
        if (!QTextToSpeech::availableEngines().contains(u"speechd"_s))
            QSKIP("no speech-dispatcher engine on this machine");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socket = dir.filePath(u"speechd.sock"_s);
        QLocalServer silent; // listens, so connecting succeeds; nothing ever answers
        QVERIFY(silent.listen(socket));
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; the difference decides below between unsetting and restoring.
        const QByteArray before = qgetenv("SPEECHD_ADDRESS");
        qputenv("SPEECHD_ADDRESS", "unix_socket:" + socket.toUtf8());
        {
            // The inner block destroys the platform while the silent server still listens and the
            // variable still points to it, so closing is exercised against the stuck service too.
            TextToSpeechPlatform speech;
            QVERIFY(!speech.isAvailable());
            QVERIFY(!speech.isAvailable()); // asked again: still not, without a second wait
            QVERIFY(!speech.setLanguage(u"ar-IQ"_s));
            const SpeechEnds ends = speakToTheEnd(speech, u"مرحبا"_s);
            QCOMPARE(ends.calls, 1);
            QCOMPARE(ends.ok, false);
        }
        if (before.isNull())
            qunsetenv("SPEECHD_ADDRESS");
        else
            qputenv("SPEECHD_ADDRESS", before);
    }

    void linkOpenerOpensOnlyWebMailAndPhone_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << u"https://zandoctor.example/download"_s << true;
        QTest::newRow("http") << u"http://127.0.0.1:8787/"_s << true;
        QTest::newRow("mail") << u"mailto:support@zandoctor.example"_s << true;
        QTest::newRow("phone") << u"tel:+9647700000001"_s << true;
        QTest::newRow("local file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("windows share") << u"file://server/share/setup.exe"_s << false;
        QTest::newRow("script") << u"javascript:alert(1)"_s << false;
        QTest::newRow("custom scheme") << u"ms-settings:privacy"_s << false;
        QTest::newRow("web without host") << u"https:///path"_s << false;
        QTest::newRow("relative") << u"download/page.html"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void linkOpenerOpensOnlyWebMailAndPhone() {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        const QUrl url(address);
        QCOMPARE(DesktopLinkOpener::isAllowed(url), allowed);
        if (!allowed) // allowed ones would start a browser; the refusal is what matters here
            QCOMPARE(DesktopLinkOpener().openUrl(url), false);
    }

    void printingToAnUnknownPrinterFailsWithoutPainting() {
        QtPrintingPlatform printing;
        bool painted = false;
        const PrintJobResult result = printing.print(u"velmora-no-such-printer"_s, u"job"_s,
                                                     [&](QPagedPaintDevice &) { painted = true; });
        QVERIFY(!result.sent);
        // The error has to name the printer that was asked for, so the message tells which one was
        // not found.
        QVERIFY(result.error.contains(u"velmora-no-such-printer"_s));
        QVERIFY(!painted);
    }

    // Scaled by the build from the shipped logo, to the sides the splash draws it at.
    void splashCarriesTheLogoAtItsSizes() {
        const QImage original(u":/velmora_splash/logo.png"_s);
        QVERIFY(!original.isNull());
        for (const int side : {220, 440}) {
            const QImage shipped(u":/velmora_splash/logo-%1.png"_s.arg(side));
            QCOMPARE(shipped.size(), QSize(side, side));
            // The same scaling is repeated here at run time, and both images are brought to ARGB32
            // so that their pixels compare like for like. The original has to be square, or
            // keeping its aspect ratio would not fill side by side pixels.
            const QImage expected = original.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                        .convertToFormat(QImage::Format_ARGB32);
            const QImage actual = shipped.convertToFormat(QImage::Format_ARGB32);
            qint64 difference = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    difference += qAbs(qGray(actual.pixel(x, y)) - qGray(expected.pixel(x, y))) +
                                  qAbs(qAlpha(actual.pixel(x, y)) - qAlpha(expected.pixel(x, y)));
            // The mean difference per pixel, grey and alpha added together. Integer division
            // rounds down: at side 220 there are 48400 pixels, so a sum of up to 145199 still
            // passes.
            QVERIFY2(difference / (side * side) <= 2, qPrintable(QString::number(difference)));
        }
    }

    void splashShowsTheLogoAndFadesAway() {
        QVERIFY(!SplashScreenPlatform::logo().isNull()); // carried in the plug-in's own resources
        SplashScreenPlatform splash;
        splash.closeWithFade(); // not shown: nothing to do
        splash.show();
        QVERIFY(splash.isShown());
        QSplashScreen *window = nullptr;
        // The splash window is found among the application's top-level widgets; the visibility
        // test passes over hidden ones.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *candidate = qobject_cast<QSplashScreen *>(w); candidate && candidate->isVisible())
                window = candidate;
        QVERIFY(window);
        // White around the middle at once; the logo, drawn on another thread, in the middle once it is there.
        const auto pixel = [&](QPoint at) { return window->grab().toImage().pixelColor(at); };
        QCOMPARE(pixel(QPoint(4, 4)), QColor(Qt::white));
        // Each call of `pixel` renders the window afresh, so polling the middle notices the logo
        // once it is painted. The corner is checked again afterwards to show that the logo leaves
        // the border white.
        const QPoint middle(window->width() / 2, window->height() / 2);
        QVERIFY(test::waitUntil([&] { return pixel(middle) != QColor(Qt::white); }, kCallbackLimitMs));
        QCOMPARE(pixel(QPoint(4, 4)), QColor(Qt::white));
        splash.closeWithFade();
        // The fade runs in the event loop, so the splash is gone only some time after
        // closeWithFade returns.
        QVERIFY(test::waitUntil([&] { return !splash.isShown(); }, kCallbackLimitMs));
    }
};

// The application object is created before the first test, as the splash window and the event loop
// need it.
QTEST_MAIN(PlatformPluginsTest)
#include "tst_platform_plugins.moc"
