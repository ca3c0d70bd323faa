// The queue bell: the synthesised WAV to the byte, the order of its sound sources and its fallbacks,
// with a recording audio platform.
#include "core/services/queue_alert_bell.h"

#include "support/recording_platform.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using namespace velmora;

namespace {
// Samples are 16-bit and start after the 44-byte header, so sample 2425 lies at byte 44 + 4850 =
// 4894. Nothing is checked here; index has to stay below 4851.
qint16 sampleAt(const QByteArray &wav, int index) {
    return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * index);
}
// Reads byte by byte order of the file, not of the machine, as WAV fields are little-endian.
quint32 le32(const QByteArray &wav, int offset) {
    return qFromLittleEndian<quint32>(wav.constData() + offset);
}
quint16 le16(const QByteArray &wav, int offset) {
    return qFromLittleEndian<quint16>(wav.constData() + offset);
}
} // namespace

// The bell is used through static functions, so its asset folder, time limits and player outlive a
// single test. init() sets the first two again and registers a new audio platform; the tests then
// call play() and look at what that platform recorded.
class TstQueueAlertBell : public QObject {
    Q_OBJECT

    // Every platform stays alive to the end: the bell keeps the player of the platform it last saw,
    // and a new platform at a freed address would look like the old one.
    std::vector<std::unique_ptr<test::RecordingAudio>> m_platforms;
    // The newest entry of m_platforms, which owns it.
    test::RecordingAudio *m_audio = nullptr;
    // The bell reaches it through the pointer given to setPlatform, so it is a member and not a
    // local of init().
    PlatformServices m_services;
    QTemporaryDir m_assets;

    // key is the same relative path the bell uses below its asset root.
    void writeAsset(const QString &key, const QByteArray &bytes) {
        const QString path = QDir(m_assets.path()).filePath(key);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

  private slots:
    void init() {
        // A fresh platform per test: the bell makes its player anew for it.
        m_platforms.push_back(std::make_unique<test::RecordingAudio>());
        m_audio = m_platforms.back().get();
        m_services = PlatformServices();
        m_services.audio = m_audio;
        setPlatform(&m_services);
        // This removes the temporary folder itself along with its content, so it has to be made
        // again before it can serve as the asset root.
        QDir(m_assets.path()).removeRecursively();
        QDir().mkpath(m_assets.path());
        // Undoes the tests that point to the resources or shorten the limits, since both settings
        // are static.
        QueueAlertBell::setAssetRoot(m_assets.path());
        QueueAlertBell::setLimits(QueueAlertBell::kPlayLimit, QueueAlertBell::kFallbackLimit);
    }
    void cleanupTestCase() { setPlatform(nullptr); }

    // The sizes follow from the sound: 0.22 s at 22050 Hz are 4851 samples, or 9702 bytes of data,
    // and with the 44-byte header 9746. The RIFF size leaves out its own first 8 bytes, which
    // gives 9738. One channel of 2 bytes makes 44100 bytes a second.
    void headerOfTheSynthesisedBell() {
        const QByteArray wav = QueueAlertBell::_buildWavBell();
        QCOMPARE(wav.size(), 9746);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(le32(wav, 4), 9738u);
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(le32(wav, 16), 16u);
        QCOMPARE(le16(wav, 20), quint16(1));
        QCOMPARE(le16(wav, 22), quint16(1));
        QCOMPARE(le32(wav, 24), 22050u);
        QCOMPARE(le32(wav, 28), 44100u);
        QCOMPARE(le16(wav, 32), quint16(2));
        QCOMPARE(le16(wav, 34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(le32(wav, 40), 9702u);
        QCOMPARE(QueueAlertBell::_buildWavBell(), wav); // deterministic
    }

    void samplesOfTheSynthesisedBell_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("value");
        const int first[] = {0, 3414, 6612, 9396, 11590, 13058};
        for (int i = 0; i < 6; ++i)
            QTest::addRow("sample %d", i) << i << first[i];
        // The fade-out has reached silence here: at sample 4848 the envelope allows at most about
        // 0.44, which rounds to 0.
        for (int i = 4848; i < 4851; ++i)
            QTest::addRow("sample %d", i) << i << 0;
    }
    void samplesOfTheSynthesisedBell() {
        QFETCH(int, index);
        QFETCH(int, value);
        QCOMPARE(int(sampleAt(QueueAlertBell::_buildWavBell(), index)), value);
    }

    void toneChangesAtSample2425AndPeakStaysBelowTheLimit() {
        const QByteArray wav = QueueAlertBell::_buildWavBell();
        // The bell's formula written out again: a sine, a fade to zero over 0.22 s, and a peak
        // factor of 0.42. Time runs on from the start of the sound for both tones, so the second
        // one does not begin at phase zero.
        auto expected = [](int j, double f) {
            const double t = j / 22050.0;
            return int(std::lround(std::sin(2 * M_PI * f * t) * std::pow(1 - t / 0.22, 1.4) * 0.42 * 32767));
        };
        QCOMPARE(int(sampleAt(wav, 2424)), expected(2424, 880));
        // Makes sure the two tones differ at this sample; if they gave the same value, the
        // comparison before it would prove nothing about where the tone changes.
        QVERIFY(expected(2424, 880) != expected(2424, 660));
        QCOMPARE(int(sampleAt(wav, 2425)), expected(2425, 660));
        QVERIFY(expected(2425, 880) != expected(2425, 660));
        int peak = 0;
        for (int j = 0; j < 4851; ++j)
            peak = std::max(peak, std::abs(int(sampleAt(wav, j))));
        // The factor alone would allow 0.42 * 32767, about 13762. The fade has already begun at
        // the first crests, so the highest sample stays a little lower.
        QCOMPARE(peak, 13708);
    }

    // The shipped mp3 comes before the shipped wav, and the synthesised bell is used when there is
    // neither. An empty played column stands for the synthesised one.
    void sourcesInOrder_data() {
        QTest::addColumn<bool>("mp3");
        QTest::addColumn<bool>("wav");
        QTest::addColumn<QString>("played");
        QTest::newRow("nothing shipped: synthesised") << false << false << QString();
        QTest::newRow("wav shipped") << false << true << u"assets/sounds/queue_bell.wav"_s;
        QTest::newRow("mp3 first") << true << true << u"assets/sounds/queue_bell.mp3"_s;
    }
    void sourcesInOrder() {
        QFETCH(bool, mp3);
        QFETCH(bool, wav);
        QFETCH(QString, played);
        if (mp3)
            writeAsset(u"assets/sounds/queue_bell.mp3"_s,
                       QByteArray::fromHex("fffb9064") + QByteArray(2000, 'a'));
        if (wav)
            writeAsset(u"assets/sounds/queue_bell.wav"_s, QueueAlertBell::_buildWavBell());
        QVERIFY(!test::awaitVoid(QueueAlertBell::play()));
        // Exactly one sound: a source that played to its end must not be followed by the next.
        QCOMPARE(m_audio->sounds.size(), size_t(1));
        const test::RecordedSound &s = m_audio->sounds.front();
        QCOMPARE(s.end, std::optional(PlaybackEnd::ended)); // play returned after the end
        // The synthesised bell is handed over as bytes with a MIME type and has no path, a shipped
        // one is played from its file.
        if (played.isEmpty()) {
            QVERIFY(s.path.isEmpty());
            QCOMPARE(s.mimeType, u"audio/wav"_s);
            QCOMPARE(s.bytes, QueueAlertBell::_buildWavBell());
        } else {
            QCOMPARE(s.path, QDir(m_assets.path()).filePath(played));
        }
    }

    // That the file exists is not enough: the failure shows only during playback, and the bell
    // must still be heard from the built-in source.
    void anAssetThatFailsToPlayFallsBackToTheSynthesisedBell() {
        writeAsset(u"assets/sounds/queue_bell.mp3"_s, "<html>not a sound</html>");
        QVERIFY(!test::awaitVoid(QueueAlertBell::play()));
        QCOMPARE(m_audio->sounds.size(), size_t(2));
        QCOMPARE(m_audio->sounds[0].end, std::optional(PlaybackEnd::failed));
        QCOMPARE(m_audio->sounds[1].bytes, QueueAlertBell::_buildWavBell());
        QCOMPARE(m_audio->sounds[1].end, std::optional(PlaybackEnd::ended));
    }

    // Looks below the root of the compiled-in resources. A bell added there would take over from
    // the synthesised sound, and this test would report it.
    void theModuleResourcesShipNoBell() {
        QueueAlertBell::setAssetRoot(u":/"_s);
        QVERIFY(!test::await(QueueAlertBell::_assetExists(u"assets/sounds/queue_bell.mp3"_s)).value.value());
        QVERIFY(!test::await(QueueAlertBell::_assetExists(u"assets/sounds/queue_bell.wav"_s)).value.value());
    }

    void aPlayerThatNeverReportsTheEndCostsOnlyTheLimits() {
        // Shortened limits: what matters is that play returns, and that the fallback has its own.
        QueueAlertBell::setLimits(std::chrono::milliseconds(300), std::chrono::milliseconds(200));
        // An end time of -1 means that the end is never reported, so only the limit can bring play
        // back.
        m_audio->behaviour = [](const test::RecordedSound &) { return test::SoundBehaviour{5, -1, false}; };
        QVERIFY(!test::awaitVoid(QueueAlertBell::play()));
        QCOMPARE(m_audio->sounds.size(), size_t(1)); // reaching the limit is not a failure
        QVERIFY(!m_audio->sounds[0].end.has_value());

        // Picks out the fallback by its empty path and its RIFF start. Now the mp3 fails quickly,
        // and the second, shorter limit is what ends the call.
        m_audio->behaviour = [](const test::RecordedSound &s) {
            // The first source fails, the fallback never reports.
            return s.path.isEmpty() && s.bytes.startsWith("RIFF") ? test::SoundBehaviour{5, -1, false}
                                                                  : test::SoundBehaviour{5, 20, true};
        };
        writeAsset(u"assets/sounds/queue_bell.mp3"_s, QByteArray::fromHex("fffb9064"));
        QVERIFY(!test::awaitVoid(QueueAlertBell::play()));
        QCOMPARE(m_audio->sounds.back().bytes, QueueAlertBell::_buildWavBell());
    }

    // The first ring would last 400 ms. The second play must stop it and not wait for it or sound
    // over it.
    void aNewBellCutsOffTheRingingOne() {
        m_audio->behaviour = [](const test::RecordedSound &) { return test::SoundBehaviour{5, 400, false}; };
        int done = 0;
        auto ring = [&]() -> QCoro::Task<void> {
            co_await QueueAlertBell::play();
            ++done;
        };
        auto first = ring();
        // Waiting for the start matters: a ring stopped before it began would not show that a
        // sounding one is cut off.
        QVERIFY(test::waitUntil([&] { return !m_audio->sounds.empty() && m_audio->sounds[0].started; }));
        QVERIFY(!test::awaitVoid(QueueAlertBell::play()));
        // The caller of the first ring must be released as well, or its coroutine would hang on a
        // sound that has no natural end any more.
        QVERIFY(test::waitUntil([&] { return done == 1; }));
        QCOMPARE(m_audio->sounds.size(), size_t(2));
        QCOMPARE(m_audio->sounds[0].end, std::optional(PlaybackEnd::stopped));
        QCOMPARE(m_audio->playerCount(), 1); // one player for every bell
    }

    // Without an audio platform play() has to finish quietly, with no error for the caller, since
    // a missing bell must not hold up the queue.
    void noAudioOutputAtAll() {
        m_services.audio = nullptr;
        QVERIFY(!test::awaitVoid(QueueAlertBell::play()));
    }
};

QTEST_GUILESS_MAIN(TstQueueAlertBell)
#include "tst_queue_alert_bell.moc"
