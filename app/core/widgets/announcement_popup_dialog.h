// One announcement: title, media (megaphone, picture, animation, looping video), body, link. Shown by
// the shell in the window's modal layer. The picture is fetched with a byte cap and decoded off the UI
// thread at the size it is shown under an allocation limit, so a huge file or a decompression bomb
// cannot exhaust memory. The video player (the platform's, loaded on first use) exists only while
// the dialog is shown.
#pragma once

#include "core/models/announcement_popup_item.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QMovie;
class QBuffer;
class QPushButton;
class QTimer;

namespace velmora {

struct AnnouncementMediaFetch;
struct FetchedAnnouncementMedia;

class AnnouncementPopupDialog : public QWidget {
    Q_OBJECT
  public:
    enum class Media { megaphone, loading, picture, animation, video, broken };
    static constexpr int kMaxWidth = 980;
    static constexpr int kMaxHeight = 680;
    static constexpr int kMediaMaxHeight = 460;
    static constexpr qint64 kMaxMediaBytes = 20 * 1024 * 1024;
    // What one decoded frame may take; a picture that would need more is not decoded at all.
    static constexpr int kDecodeLimitMb = 64;
    // A video that shows no frame by then counts as broken.
    static constexpr int kVideoReadyLimitMs = 20000;

    AnnouncementPopupDialog(AnnouncementPopupItem item, bool fullScreen, QWidget *parent = nullptr);
    ~AnnouncementPopupDialog() override;

    const AnnouncementPopupItem &item() const { return m_item; }
    Media media() const { return m_media; }
    QPushButton *linkButton() const { return m_link; }
    QPushButton *closeButton() const { return m_close; }
    QMovie *movie() const { return m_movie; }
    // The platform's video widget while it exists (from showing until hiding).
    QWidget *videoView() const { return m_video; }
    QTimer *videoReadyTimer() const { return m_videoReadyTimer; }
    QSize shownPictureSize() const;

    void openLink();

  signals:
    void closeRequested();
    void mediaSettled(); // the media area left its progress circle

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    QCoro::Task<void> _loadPicture(QFuture<FetchedAnnouncementMedia> download);
    void startVideo();
    void releaseVideo();
    void showPicture(QImage image);
    void showGlyph(Media media);

    AnnouncementPopupItem m_item;
    Media m_media = Media::megaphone;
    QLabel *m_mediaLabel = nullptr;
    QWidget *m_spinner = nullptr;
    QPushButton *m_link = nullptr;
    QPushButton *m_close = nullptr;
    QByteArray m_movieBytes;
    QBuffer *m_movieBuffer = nullptr;
    QMovie *m_movie = nullptr;
    QSize m_mediaBox;
    std::shared_ptr<AnnouncementMediaFetch> m_fetch; // the picture's download while it runs
    QPointer<QWidget> m_video;
    QTimer *m_videoReadyTimer = nullptr;
};

// Shows `item` in the modal layer of `parent`'s window; completes when it is closed in any way.
QCoro::Task<void> showAnnouncementPopup(QWidget *parent, AnnouncementPopupItem item);

} // namespace velmora
