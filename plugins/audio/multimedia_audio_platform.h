// Audio playback through QtMultimedia: files, shipped resources and in-memory bytes.
#pragma once

#include "platform_services.h"
#include "velmora_plugin_export.h"

#include <QObject>
#include <QPointer>

class QMediaPlayer;
class QTimer;

namespace velmora {

class VELMORA_PLUGIN_EXPORT MultimediaAudioPlatform final : public QObject, public AudioPlatform {
    Q_OBJECT
  public:
    explicit MultimediaAudioPlatform(QObject *parent = nullptr);
    ~MultimediaAudioPlatform() override;

    // `path` is a local file or a Qt resource (":/..." or "qrc:/...").
    void playFile(const QString &path, std::function<void()> onFinished) override;
    void playBytes(const QByteArray &bytes, const QString &mimeType,
                   std::function<void()> onFinished) override;
    void stop() override;

  private:
    void start(std::function<void()> onFinished, const std::function<void(QMediaPlayer &)> &setSource);
    void endSession();

    // One player per sound: a late signal of a finished sound can never end the next one.
    QPointer<QMediaPlayer> m_player;
    QTimer *m_watchdog = nullptr;
    std::function<void()> m_onFinished;
};

} // namespace velmora
