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

MultimediaAudioPlatform::MultimediaAudioPlatform(QObject *parent) : QObject(parent) {
    m_watchdog = new QTimer(this);
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &QTimer::timeout, this, [this] { endSession(); });
}

MultimediaAudioPlatform::~MultimediaAudioPlatform() {
    if (m_player)
        m_player->stop();
}

void MultimediaAudioPlatform::playFile(const QString &path, std::function<void()> onFinished) {
    if (path.startsWith(u":/"_s) || path.startsWith(u"qrc:"_s)) {
        // Backends differ in reading Qt resources; bytes work everywhere.
        const QString resource = path.startsWith(u"qrc:"_s) ? path.mid(3) : path;
        QFile file(resource);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        playBytes(bytes, mimeForSuffix(QFileInfo(resource).suffix()), std::move(onFinished));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    start(std::move(onFinished), [url](QMediaPlayer &player) { player.setSource(url); });
}

void MultimediaAudioPlatform::playBytes(const QByteArray &bytes, const QString &mimeType,
                                        std::function<void()> onFinished) {
    const QUrl name(sourceNameForMime(mimeType));
    start(std::move(onFinished), [bytes, name](QMediaPlayer &player) {
        auto *buffer = new QBuffer(&player);
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        player.setSourceDevice(buffer, name);
    });
}

void MultimediaAudioPlatform::stop() {
    endSession();
}

void MultimediaAudioPlatform::start(std::function<void()> onFinished,
                                    const std::function<void(QMediaPlayer &)> &setSource) {
    endSession(); // a new sound cuts off the previous one, which reports its end
    auto *player = new QMediaPlayer(this);
    auto *output = new QAudioOutput(player);
    player->setAudioOutput(output);
    m_player = player;
    m_onFinished = std::move(onFinished);

    connect(player, &QMediaPlayer::mediaStatusChanged, this,
            [this, player](QMediaPlayer::MediaStatus status) {
                if (player == m_player &&
                    (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia))
                    endSession();
            });
    connect(player, &QMediaPlayer::errorOccurred, this, [this, player] {
        if (player == m_player)
            endSession();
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

void MultimediaAudioPlatform::endSession() {
    m_watchdog->stop();
    QMediaPlayer *player = m_player.data();
    m_player = nullptr;
    if (player) {
        player->disconnect(this);
        player->stop();
        player->deleteLater(); // may be inside one of its own signals
    }
    // Reported from the event loop: the caller may start the next sound from its callback.
    if (auto done = std::exchange(m_onFinished, {}))
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(); }, Qt::QueuedConnection);
}

} // namespace velmora
