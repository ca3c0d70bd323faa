#include "queue_alert_bell.h"

#include "core/services/one_shot_event.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

namespace {

constexpr std::chrono::milliseconds kSettle{40};

QString g_assetRoot = u":/"_s;
std::chrono::milliseconds g_playLimit = QueueAlertBell::kPlayLimit;
std::chrono::milliseconds g_fallbackLimit = QueueAlertBell::kFallbackLimit;

// One player for the life of the program, separate from the speech's. Owned by the audio platform;
// made anew only when the platform itself was replaced (tests).
AudioPlayer *g_player = nullptr;
AudioPlatform *g_playerSource = nullptr;

AudioPlayer *bellPlayer() {
    AudioPlatform *audio = platform().audio;
    if (audio != g_playerSource) {
        g_playerSource = audio;
        g_player = audio ? audio->createPlayer() : nullptr;
    }
    return g_player;
}

struct Source {
    enum class Kind { asset, bytes } kind = Kind::bytes;
    QString path;
    QByteArray bytes;
    QString mimeType;
};

void putLe32(QByteArray &out, quint32 v) {
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 4);
}
void putLe16(QByteArray &out, quint16 v) {
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 2);
}

// Starts the source and waits for its end, at most `limit`; reaching the limit is not a failure.
// False when the player reported that the sound failed.
QCoro::Task<bool> tryPlay(AudioPlayer *player, Source source, std::chrono::milliseconds limit) {
    auto finished = OneShotEvent::make();
    auto end = std::make_shared<std::optional<PlaybackEnd>>();
    QPointer<OneShotEvent> finishedRef = finished.get();
    PlaybackHandlers handlers;
    handlers.onFinished = [finishedRef, end](PlaybackEnd how) {
        *end = how;
        if (finishedRef)
            finishedRef->fire();
    };
    if (source.kind == Source::Kind::asset)
        player->playFile(source.path, std::move(handlers));
    else
        player->playBytes(source.bytes, source.mimeType, std::move(handlers));
    co_await finished->wait(limit);
    co_return !(end->has_value() && **end == PlaybackEnd::failed);
}

QString assetPath(const QString &key) {
    return QDir(g_assetRoot).filePath(key);
}

} // namespace

void QueueAlertBell::setAssetRoot(const QString &root) {
    g_assetRoot = root;
}

QString QueueAlertBell::assetRoot() {
    return g_assetRoot;
}

void QueueAlertBell::setLimits(std::chrono::milliseconds play, std::chrono::milliseconds fallback) {
    g_playLimit = play;
    g_fallbackLimit = fallback;
}

QCoro::Task<bool> QueueAlertBell::_assetExists(QString key) {
    QFile file(assetPath(key));
    co_return file.open(QIODevice::ReadOnly) && file.size() > 0;
}

QByteArray QueueAlertBell::_buildWavBell() {
    const int n = int(std::lround(kSampleRate * 0.22));
    QByteArray wav;
    wav.reserve(44 + 2 * n);
    wav.append("RIFF");
    putLe32(wav, quint32(36 + 2 * n));
    wav.append("WAVE");
    wav.append("fmt ");
    putLe32(wav, 16);
    putLe16(wav, 1);
    putLe16(wav, 1);
    putLe32(wav, quint32(kSampleRate));
    putLe32(wav, quint32(kSampleRate * 2));
    putLe16(wav, 2);
    putLe16(wav, 16);
    wav.append("data");
    putLe32(wav, quint32(2 * n));
    for (int j = 0; j < n; ++j) {
        const double t = double(j) / kSampleRate;
        const double envelope = std::pow(1.0 - t / 0.22, 1.4);
        // The tone keeps its running phase at the change: the step to 660 Hz falls mid-wave.
        const double frequency = j < n / 2 ? 880.0 : 660.0;
        const double value = std::sin(2.0 * std::numbers::pi * frequency * t) * envelope * 0.42 * 32767.0;
        const long rounded = std::clamp(std::lround(value), -32768L, 32767L);
        putLe16(wav, quint16(qint16(rounded)));
    }
    return wav;
}

// Sources are named locals: GCC 12 destroys a braced temporary passed to a coroutine twice.
QCoro::Task<void> QueueAlertBell::play() {
    AudioPlayer *player = bellPlayer();
    if (!player)
        co_return; // no audio output at all: nothing to wait for
    bool ok = true;
    try {
        player->stop();
        co_await OneShotEvent::sleep(kSettle);
        Source source;
        if (co_await _assetExists(u"assets/sounds/queue_bell.mp3"_s)) {
            source.kind = Source::Kind::asset;
            source.path = assetPath(u"assets/sounds/queue_bell.mp3"_s);
            source.mimeType = u"audio/mpeg"_s;
        } else if (co_await _assetExists(u"assets/sounds/queue_bell.wav"_s)) {
            source.kind = Source::Kind::asset;
            source.path = assetPath(u"assets/sounds/queue_bell.wav"_s);
            source.mimeType = u"audio/wav"_s;
        } else {
            source.kind = Source::Kind::bytes;
            source.bytes = _buildWavBell();
            source.mimeType = u"audio/wav"_s;
        }
        ok = co_await tryPlay(player, std::move(source), g_playLimit);
    } catch (const std::exception &e) {
        qDebug().noquote() << "QueueAlertBell: playing failed:" << e.what();
        ok = false;
    } catch (...) {
        ok = false;
    }
    if (ok)
        co_return;
    try {
        player->stop();
        co_await OneShotEvent::sleep(kSettle);
        Source fallback;
        fallback.kind = Source::Kind::bytes;
        fallback.bytes = _buildWavBell();
        fallback.mimeType = u"audio/wav"_s;
        co_await tryPlay(player, std::move(fallback), g_fallbackLimit);
    } catch (...) {
        // The bell is a courtesy: a silent fallback must not stop the call.
    }
}

} // namespace velmora
