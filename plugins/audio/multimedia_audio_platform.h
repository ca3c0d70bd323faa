// Audio playback through QtMultimedia: files, shipped resources and in-memory bytes.
#pragma once

#include "platform_services.h"
#include "velmora_plugin_export.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QMediaPlayer;
class QTimer;

namespace velmora {

// One sound source (the bell, the speech): each sound gets a fresh QMediaPlayer, so a late signal of
// a finished sound can never end the next one.
class VELMORA_PLUGIN_EXPORT MultimediaAudioPlayer final : public QObject, public AudioPlayer {
    Q_OBJECT
  public:
    explicit MultimediaAudioPlayer(QObject *parent = nullptr);
    ~MultimediaAudioPlayer() override;

    void playFile(const QString &path, PlaybackHandlers handlers) override;
    void playBytes(const QByteArray &bytes, const QString &mimeType, PlaybackHandlers handlers) override;
    void stop() override;

  private:
    void start(PlaybackHandlers handlers, const std::function<void(QMediaPlayer &)> &setSource);
    void markStarted();
    void endSession(PlaybackEnd how);

    QPointer<QMediaPlayer> m_player;
    QTimer *m_watchdog = nullptr;
    bool m_started = false;
    PlaybackHandlers m_handlers;
};

class VELMORA_PLUGIN_EXPORT MultimediaAudioPlatform final : public QObject, public AudioPlatform {
    Q_OBJECT
  public:
    explicit MultimediaAudioPlatform(QObject *parent = nullptr);
    ~MultimediaAudioPlatform() override;

    AudioPlayer *createPlayer() override;

  private:
    std::vector<std::unique_ptr<MultimediaAudioPlayer>> m_players;
};

} // namespace velmora
