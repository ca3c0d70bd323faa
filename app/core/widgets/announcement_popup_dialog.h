// One announcement: title, media (megaphone, picture, animation), body, link. Shown by the shell
// in the window's modal layer. The picture is fetched with a byte cap and decoded off the UI thread
// at the size it is shown, so a huge or hostile file cannot exhaust memory.
#pragma once

#include "core/models/announcement_popup_item.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QMovie;
class QBuffer;
class QNetworkAccessManager;
class QPushButton;

namespace velmora {

class AnnouncementPopupDialog : public QWidget {
    Q_OBJECT
  public:
    enum class Media { megaphone, loading, picture, animation, broken };
    static constexpr int kMaxWidth = 980;
    static constexpr int kMaxHeight = 680;
    static constexpr int kMediaMaxHeight = 460;
    static constexpr qint64 kMaxMediaBytes = 20 * 1024 * 1024;

    AnnouncementPopupDialog(AnnouncementPopupItem item, bool fullScreen, QWidget *parent = nullptr);
    ~AnnouncementPopupDialog() override;

    const AnnouncementPopupItem &item() const { return m_item; }
    Media media() const { return m_media; }
    QPushButton *linkButton() const { return m_link; }
    QPushButton *closeButton() const { return m_close; }
    QMovie *movie() const { return m_movie; }
    QSize shownPictureSize() const;

    void openLink();

  signals:
    void closeRequested();
    void mediaSettled(); // the media area left its progress circle

  private:
    QCoro::Task<void> _loadPicture(QString address);
    void showPicture(const QImage &image);
    void showGlyph(Media media);

    AnnouncementPopupItem m_item;
    Media m_media = Media::megaphone;
    QLabel *m_mediaLabel = nullptr;
    QWidget *m_spinner = nullptr;
    QPushButton *m_link = nullptr;
    QPushButton *m_close = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    QByteArray m_movieBytes;
    QBuffer *m_movieBuffer = nullptr;
    QMovie *m_movie = nullptr;
    QSize m_mediaBox;
};

// Shows `item` in the modal layer of `parent`'s window; completes when it is closed in any way.
QCoro::Task<void> showAnnouncementPopup(QWidget *parent, AnnouncementPopupItem item);

} // namespace velmora
