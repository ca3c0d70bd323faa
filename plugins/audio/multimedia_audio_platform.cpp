#include "multimedia_audio_platform.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <limits>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

namespace {
// Until the length is known, a sound that neither starts nor fails within this time is given up, so
// that a waiting caller is always told the sound ended.
constexpr int kStartLimitMs = 20000;
constexpr int kEndSlackMs = 5000;

// The backend guesses the container from the name of the source.
QString sourceNameForMime(const QString &mimeType) {
    const QString mime = mimeType.toLower();
    if (mime.contains(u"mpeg"_s) || mime.contains(u"mp3"_s))
        return u"sound.mp3"_s;
    if (mime.contains(u"wav"_s))
        return u"sound.wav"_s;
    if (mime.contains(u"ogg"_s))
        return u"sound.ogg"_s;
    return u"sound"_s;
}

QString mimeForSuffix(const QString &suffix) {
    const QString s = suffix.toLower();
    if (s == u"mp3"_s)
        return u"audio/mpeg"_s;
    if (s == u"wav"_s)
        return u"audio/wav"_s;
    if (s == u"ogg"_s)
        return u"audio/ogg"_s;
    return {};
}
} // namespace

MultimediaAudioPlayer::MultimediaAudioPlayer(QObject *parent) : QObject(parent) {
    m_watchdog = new QTimer(this);
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &QTimer::timeout, this,
            [this] { endSession(m_started ? PlaybackEnd::ended : PlaybackEnd::failed); });
}

MultimediaAudioPlayer::~MultimediaAudioPlayer() {
    if (m_player)
        m_player->stop();
}

void MultimediaAudioPlayer::playFile(const QString &path, PlaybackHandlers handlers) {
    if (path.startsWith(u":/"_s) || path.startsWith(u"qrc:"_s)) {
        // Backends differ in reading Qt resources; bytes work everywhere.
        const QString resource = path.startsWith(u"qrc:"_s) ? path.mid(3) : path;
        QFile file(resource);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        playBytes(bytes, mimeForSuffix(QFileInfo(resource).suffix()), std::move(handlers));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    start(std::move(handlers), [url](QMediaPlayer &player) { player.setSource(url); });
}

void MultimediaAudioPlayer::playBytes(const QByteArray &bytes, const QString &mimeType,
                                      PlaybackHandlers handlers) {
    const QUrl name(sourceNameForMime(mimeType));
    start(std::move(handlers), [bytes, name](QMediaPlayer &player) {
        auto *buffer = new QBuffer(&player);
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        player.setSourceDevice(buffer, name);
    });
}

void MultimediaAudioPlayer::stop() {
    endSession(PlaybackEnd::stopped);
}

void MultimediaAudioPlayer::start(PlaybackHandlers handlers,
                                  const std::function<void(QMediaPlayer &)> &setSource) {
    endSession(PlaybackEnd::stopped); // a new sound cuts off the previous one, which reports its end
    auto *player = new QMediaPlayer(this);
    auto *output = new QAudioOutput(player);
    player->setAudioOutput(output);
    m_player = player;
    m_started = false;
    m_handlers = std::move(handlers);

    connect(player, &QMediaPlayer::mediaStatusChanged, this,
            [this, player](QMediaPlayer::MediaStatus status) {
                if (player != m_player)
                    return;
                if (status == QMediaPlayer::BufferedMedia &&
                    player->playbackState() == QMediaPlayer::PlayingState)
                    markStarted();
                else if (status == QMediaPlayer::EndOfMedia) {
                    markStarted(); // a sound too short for a position update still played
                    endSession(PlaybackEnd::ended);
                } else if (status == QMediaPlayer::InvalidMedia)
                    endSession(PlaybackEnd::failed);
            });
    connect(player, &QMediaPlayer::positionChanged, this, [this, player](qint64 positionMs) {
        if (player == m_player && positionMs > 0)
            markStarted();
    });
    connect(player, &QMediaPlayer::errorOccurred, this, [this, player] {
        if (player == m_player)
            endSession(PlaybackEnd::failed);
    });
    connect(player, &QMediaPlayer::durationChanged, this, [this, player](qint64 durationMs) {
        if (player == m_player && durationMs > 0)
            m_watchdog->start(int(qMin<qint64>(durationMs + kEndSlackMs, std::numeric_limits<int>::max())));
    });
    m_watchdog->start(kStartLimitMs);
    setSource(*player);
    if (player == m_player)
        player->play();
}

void MultimediaAudioPlayer::markStarted() {
    if (m_started)
        return;
    m_started = true;
    // Reported from the event loop like the end, so the two arrive in order.
    if (auto started = std::exchange(m_handlers.onStarted, {}))
        QMetaObject::invokeMethod(
            this, [started = std::move(started)] { started(); }, Qt::QueuedConnection);
}

void MultimediaAudioPlayer::endSession(PlaybackEnd how) {
    m_watchdog->stop();
    QMediaPlayer *player = m_player.data();
    m_player = nullptr;
    if (player) {
        player->disconnect(this);
        player->stop();
        player->deleteLater(); // may be inside one of its own signals
    }
    m_handlers.onStarted = {};
    // Reported from the event loop: the caller may start the next sound from its callback.
    if (auto done = std::exchange(m_handlers.onFinished, {}))
        QMetaObject::invokeMethod(
            this, [done = std::move(done), how] { done(how); }, Qt::QueuedConnection);
}

MultimediaAudioPlatform::MultimediaAudioPlatform(QObject *parent) : QObject(parent) {}

MultimediaAudioPlatform::~MultimediaAudioPlatform() = default;

AudioPlayer *MultimediaAudioPlatform::createPlayer() {
    m_players.push_back(std::make_unique<MultimediaAudioPlayer>());
    return m_players.back().get();
}

} // namespace velmora
