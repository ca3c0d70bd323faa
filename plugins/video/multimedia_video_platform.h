// Looping network video through QtMultimedia: a QVideoWidget that owns its QMediaPlayer, so deleting
// the widget stops the pipeline and frees the decoder. Each pass ends and the source is set again.
#pragma once

#include "platform_services.h"
#include "velmora_plugin_export.h"

#include <QVideoWidget>

class QMediaPlayer;

namespace velmora {

class VELMORA_PLUGIN_EXPORT LoopingVideoWidget final : public QVideoWidget {
    Q_OBJECT
  public:
    LoopingVideoWidget(const QUrl &url, QWidget *parent, VideoHandlers handlers);
    ~LoopingVideoWidget() override;

    QMediaPlayer *player() const { return m_player; }

  private:
    void restart();
    void fail(const QString &reason);

    QMediaPlayer *m_player = nullptr;
    VideoHandlers m_handlers;
    bool m_ready = false;
    bool m_failed = false;
};

class VELMORA_PLUGIN_EXPORT MultimediaVideoPlatform final : public VideoPlatform {
  public:
    QWidget *createLoopingVideo(const QUrl &url, QWidget *parent, VideoHandlers handlers) override;
};

} // namespace velmora
