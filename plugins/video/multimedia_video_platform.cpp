#include "multimedia_video_platform.h"

#include <QMediaPlayer>
#include <QMetaObject>
#include <QVideoFrame>
#include <QVideoSink>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

LoopingVideoWidget::LoopingVideoWidget(const QUrl &url, QWidget *parent, VideoHandlers handlers)
    : QVideoWidget(parent), m_player(new QMediaPlayer(this)), m_handlers(std::move(handlers)) {
    setAspectRatioMode(Qt::KeepAspectRatio);
    m_player->setVideoOutput(this);
    // Queued: a handler may delete this widget, which must not happen inside the player's signal.
    connect(
        videoSink(), &QVideoSink::videoFrameChanged, this,
        [this](const QVideoFrame &frame) {
            if (m_ready || m_failed || !frame.isValid())
                return;
            m_ready = true;
            if (m_handlers.onReady)
                m_handlers.onReady();
        },
        Qt::QueuedConnection);
    connect(
        m_player, &QMediaPlayer::errorOccurred, this,
        [this](QMediaPlayer::Error error, const QString &text) {
            if (error != QMediaPlayer::NoError)
                fail(text.isEmpty() ? u"video error %1"_s.arg(int(error)) : text);
        },
        Qt::QueuedConnection);
    connect(
        m_player, &QMediaPlayer::mediaStatusChanged, this,
        [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::InvalidMedia)
                fail(u"invalid media"_s);
            else if (status == QMediaPlayer::EndOfMedia)
                restart();
        },
        Qt::QueuedConnection);
    m_player->setSource(url);
    // Starts as soon as the source is ready.
    m_player->play();
}

LoopingVideoWidget::~LoopingVideoWidget() {
    m_player->stop();
}

void LoopingVideoWidget::restart() {
    if (m_failed)
        return;
    // A clip that ended without showing anything would only be fetched again and again.
    if (!m_ready) {
        fail(u"ended before its first frame"_s);
        return;
    }
    // Qt 6.4's GStreamer backend neither honours setLoops nor moves on a seek back to 0 once a
    // network stream has ended; a fresh pipeline on the same source does play it again.
    const QUrl source = m_player->source();
    m_player->setSource(QUrl());
    m_player->setSource(source);
    m_player->play();
}

void LoopingVideoWidget::fail(const QString &reason) {
    if (m_failed)
        return;
    m_failed = true;
    m_player->stop();
    if (m_handlers.onFailed)
        m_handlers.onFailed(reason);
}

QWidget *MultimediaVideoPlatform::createLoopingVideo(const QUrl &url, QWidget *parent,
                                                     VideoHandlers handlers) {
    return new LoopingVideoWidget(url, parent, std::move(handlers));
}

} // namespace velmora
