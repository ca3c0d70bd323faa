#include "announcement_popup_dialog.h"

#include "core/constants/desktop_theme.h"
#include "core/network/server_error_messages.h"
#include "core/utils/web_links.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/modal_layer.h"
#include "core/widgets/plain_text.h"
#include "core/widgets/progress_indicators.h"
#include "platform/platform_services.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Coordinates are fractions of `size`, so the drawing scales as a whole; at 140 the pen is about
// 5.8 pixels wide.
QPixmap glyphPixmap(AnnouncementPopupDialog::Media media, int size) {
    QPixmap pm(size, size);
    // A new QPixmap has undefined contents, so it must be cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = media == AnnouncementPopupDialog::Media::broken ? theme().textMuted : theme().primary;
    p.setPen(QPen(ink, size / 24.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (media == AnnouncementPopupDialog::Media::broken) {
        // A picture frame with a crack through it.
        const QRectF frame(size * 0.15, size * 0.2, size * 0.7, size * 0.6);
        p.drawRoundedRect(frame, size * 0.05, size * 0.05);
        QPainterPath crack;
        crack.moveTo(size * 0.55, size * 0.2);
        crack.lineTo(size * 0.45, size * 0.42);
        crack.lineTo(size * 0.58, size * 0.55);
        crack.lineTo(size * 0.47, size * 0.8);
        p.drawPath(crack);
        p.drawEllipse(QPointF(size * 0.3, size * 0.36), size * 0.05, size * 0.05);
    } else {
        // A megaphone.
        QPainterPath horn;
        horn.moveTo(size * 0.22, size * 0.42);
        horn.lineTo(size * 0.72, size * 0.2);
        horn.lineTo(size * 0.72, size * 0.8);
        horn.lineTo(size * 0.22, size * 0.58);
        horn.closeSubpath();
        p.setBrush(theme().primaryContainer);
        p.drawPath(horn);
        p.drawRect(QRectF(size * 0.12, size * 0.42, size * 0.1, size * 0.16));
        p.drawLine(QPointF(size * 0.3, size * 0.6), QPointF(size * 0.36, size * 0.78));
        // Qt measures arcs in sixteenths of a degree: this one starts at -60 degrees and spans
        // 120, bulging to the right of the horn.
        p.drawArc(QRectF(size * 0.76, size * 0.36, size * 0.12, size * 0.28), -60 * 16, 120 * 16);
    }
    return pm;
}

// Whether an animation frame of `size` (four bytes a pixel) fits the decode limit; read from the
// header before any frame is made.
bool withinDecodeLimit(QSize size) {
    if (!size.isValid() || size.isEmpty())
        return false;
    // Widened before multiplying: 50000 x 50000 x 4 is 10,000,000,000 bytes, which would overflow
    // a 32-bit int.
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    return bytes <= qint64(AnnouncementPopupDialog::kDecodeLimitMb) * 1024 * 1024;
}

// Decoded at most at `box`; a null image when it cannot be read. The reader's limit holds for what
// the decoder allocates: a JPEG decodes straight to the smaller size, while a PNG makes its whole
// frame first, so one declaring huge dimensions is refused before anything is allocated.
QImage decodeScaled(QIODevice *device, QSize box) {
    QImageReader reader(device);
    reader.setAllocationLimit(AnnouncementPopupDialog::kDecodeLimitMb);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return QImage();
    reader.setScaledSize(full.scaled(box.boundedTo(full), Qt::KeepAspectRatio));
    return reader.read();
}

// Downloads, the header probe and decoding run on a thread of their own, with one manager for the
// process (the connection to the media host stays open from one announcement to the next). The body
// is then read as it arrives whatever the UI thread is busy with (building and painting the dialog
// it is for), and the picture is decoded as soon as its last byte is in. Owned by the application
// object; ends its thread when that goes.
class MediaThread : public QObject {
  public:
    explicit MediaThread(QObject *owner) : QObject(owner) {
        m_thread.setObjectName(u"announcement media"_s);
        m_context = new QObject();
        m_context->moveToThread(&m_thread);
        // Deleted on its own thread, the manager with it, once the loop there has ended.
        connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
    }
    ~MediaThread() override {
        m_thread.quit();
        m_thread.wait();
    }
    static MediaThread &instance() {
        if (!running())
            running() = new MediaThread(QCoreApplication::instance());
        return *running();
    }
    // The thread when it has been started and not yet ended.
    static QPointer<MediaThread> &running() {
        static QPointer<MediaThread> media;
        return media;
    }
    // Runs `work` on the media thread.
    template <class F> void run(F work) { QMetaObject::invokeMethod(m_context, std::move(work)); }
    // On the media thread only.
    QNetworkAccessManager &network() {
        if (!m_network)
            m_network = new QNetworkAccessManager(m_context);
        return *m_network;
    }

  private:
    QThread m_thread;
    QObject *m_context = nullptr;
    QNetworkAccessManager *m_network = nullptr;
};

} // namespace

// One download; touched on the media thread only.
struct AnnouncementMediaFetch {
    QPointer<QNetworkReply> reply;
    bool cancelled = false;
};

// What the media thread hands back for one announcement.
struct FetchedAnnouncementMedia {
    AnnouncementPopupDialog::Media kind = AnnouncementPopupDialog::Media::broken;
    QImage picture;       // picture: decoded at most at the media box
    QByteArray animation; // animation: the GIF's bytes, its frame size within the decode limit
};

namespace {

// Hands exactly one outcome to the waiting dialog: a broken picture when the work ends without one
// (its thread ending first).
class MediaOutcome {
  public:
    MediaOutcome() { m_promise.start(); }
    ~MediaOutcome() { deliver({}); }
    QFuture<FetchedAnnouncementMedia> future() { return m_promise.future(); }
    void deliver(FetchedAnnouncementMedia media) {
        if (m_delivered)
            return;
        m_delivered = true;
        m_promise.addResult(std::move(media));
        m_promise.finish();
    }

  private:
    QPromise<FetchedAnnouncementMedia> m_promise;
    bool m_delivered = false;
};

// On the media thread: the body, within the byte cap, probed and decoded.
FetchedAnnouncementMedia readFetched(QNetworkReply *reply, QSize box) {
    FetchedAnnouncementMedia media;
    if (reply->error() != QNetworkReply::NoError)
        return media;
    QByteArray bytes = reply->readAll();
    if (bytes.size() > AnnouncementPopupDialog::kMaxMediaBytes)
        return media;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The header first: the format, and for an animation the frame size before any frame is made.
    bool animation = false;
    {
        QImageReader probe(&buffer);
        animation = probe.format() == "gif";
        if (animation && !withinDecodeLimit(probe.size()))
            return media;
    }
    if (animation) {
        buffer.close();
        media.kind = AnnouncementPopupDialog::Media::animation;
        media.animation = std::move(bytes);
        return media;
    }
    buffer.seek(0);
    media.picture = decodeScaled(&buffer, box);
    if (media.picture.isNull())
        return media;
    // In the format a pixmap keeps, so that the UI thread converts nothing.
    media.picture.convertTo(media.picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB32);
    media.kind = AnnouncementPopupDialog::Media::picture;
    return media;
}

QFuture<FetchedAnnouncementMedia> fetchMedia(const QUrl &address, QSize box,
                                             std::shared_ptr<AnnouncementMediaFetch> fetch) {
    auto outcome = std::make_shared<MediaOutcome>();
    QFuture<FetchedAnnouncementMedia> future = outcome->future();
    MediaThread &media = MediaThread::instance();
    media.run([&media, address, box, fetch, outcome] {
        if (fetch->cancelled)
            return;
        QNetworkRequest request{address};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(30000);
        QNetworkReply *reply = media.network().get(request);
        fetch->reply = reply;
        // Stop reading once the cap is passed, whatever the server announced.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply](qint64 received, qint64 total) {
                             if (received > AnnouncementPopupDialog::kMaxMediaBytes ||
                                 total > AnnouncementPopupDialog::kMaxMediaBytes)
                                 reply->abort();
                         });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, box, outcome] {
            reply->deleteLater();
            outcome->deliver(readFetched(reply, box));
        });
    });
    return future;
}

} // namespace

AnnouncementPopupDialog::AnnouncementPopupDialog(AnnouncementPopupItem item, bool fullScreen, QWidget *parent)
    : QWidget(parent), m_item(std::move(item)) {
    setObjectName(u"announcementPopup"_s);
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#announcementPopup { background: white; border-radius: 18px; }"_s);
    setMaximumSize(kMaxWidth, kMaxHeight);
    setMinimumWidth(460);
    m_mediaBox = QSize(kMaxWidth - 48,
                       fullScreen && parent ? int(parent->window()->height() * 0.68) : kMediaMaxHeight);
    // The download goes out first; the widgets below are built while it runs.
    QFuture<FetchedAnnouncementMedia> download;
    if (!m_item.mediaUrl.isEmpty() && !m_item.isVideo()) {
        m_fetch = std::make_shared<AnnouncementMediaFetch>();
        download = fetchMedia(QUrl(m_item.mediaUrl), m_mediaBox, m_fetch);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 18);
    column->setSpacing(12);

    auto *header = new QHBoxLayout();
    auto *title = new QLabel(this);
    title->setObjectName(u"announcementTitle"_s);
    setPlainText(title, m_item.title);
    title->setWordWrap(true);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() + 4);
    title->setFont(tf);
    header->addWidget(title, 1);
    auto *x = new QToolButton(this);
    x->setObjectName(u"announcementCloseX"_s);
    x->setText(u"✕"_s);
    x->setToolTip(u"إغلاق"_s);
    x->setAutoRaise(true);
    connect(x, &QToolButton::clicked, this, &AnnouncementPopupDialog::closeRequested);
    header->addWidget(x);
    column->addLayout(header);

    m_mediaLabel = new QLabel(this);
    m_mediaLabel->setObjectName(u"announcementMedia"_s);
    m_mediaLabel->setAlignment(Qt::AlignCenter);
    m_mediaLabel->setMaximumHeight(m_mediaBox.height());
    column->addWidget(m_mediaLabel, 0, Qt::AlignHCenter);
    auto *spinner = new CircularProgressIndicator(44, 4, this);
    spinner->hide();
    m_spinner = spinner;
    column->addWidget(spinner, 0, Qt::AlignHCenter);

    if (!m_item.body.trimmed().isEmpty()) {
        auto *body = new QLabel(this);
        body->setObjectName(u"announcementBody"_s);
        setPlainText(body, m_item.body);
        body->setWordWrap(true);
        column->addWidget(body);
    }

    auto *row = new QHBoxLayout();
    row->addStretch(1);
    if (m_item.hasLink()) {
        m_link = new QPushButton(u"فتح الرابط"_s, this);
        m_link->setObjectName(u"announcementLink"_s);
        m_link->setProperty("variant", u"tonal"_s);
        connect(m_link, &QPushButton::clicked, this, &AnnouncementPopupDialog::openLink);
        row->insertWidget(0, m_link);
    }
    m_close = new QPushButton(u"إغلاق"_s, this);
    m_close->setObjectName(u"announcementClose"_s);
    connect(m_close, &QPushButton::clicked, this, &AnnouncementPopupDialog::closeRequested);
    row->insertWidget(0, m_close);
    column->addLayout(row);

    if (m_item.mediaUrl.isEmpty()) {
        showGlyph(Media::megaphone);
    } else if (m_item.isVideo()) {
        // The player itself is made when the dialog is shown.
        m_media = Media::loading;
        spinner->show();
        m_videoReadyTimer = new QTimer(this);
        m_videoReadyTimer->setSingleShot(true);
        m_videoReadyTimer->setInterval(kVideoReadyLimitMs);
        connect(m_videoReadyTimer, &QTimer::timeout, this, [this] {
            if (m_media != Media::loading)
                return;
            qDebug().noquote() << "Announcement video: not ready in time";
            releaseVideo();
            showGlyph(Media::broken);
        });
    } else {
        m_media = Media::loading;
        spinner->show();
        _loadPicture(std::move(download));
    }
}

AnnouncementPopupDialog::~AnnouncementPopupDialog() {
    if (m_movie)
        m_movie->stop();
    releaseVideo();
    // A download the dialog no longer wants stops there.
    if (std::shared_ptr<AnnouncementMediaFetch> fetch = std::move(m_fetch); fetch && MediaThread::running())
        MediaThread::running()->run([fetch] {
            fetch->cancelled = true;
            if (fetch->reply)
                fetch->reply->abort();
        });
}

void AnnouncementPopupDialog::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window;
    // playback then simply goes on.
    if (!event->spontaneous())
        startVideo();
}

void AnnouncementPopupDialog::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Closing the dialog (or its layer) ends playback; minimising the window does not.
    if (!event->spontaneous())
        releaseVideo();
}

void AnnouncementPopupDialog::startVideo() {
    // Does nothing while a player exists, and a video that has failed once is not tried again on a
    // later show.
    if (!m_item.isVideo() || m_item.mediaUrl.isEmpty() || m_video || m_media == Media::broken)
        return;
    VideoPlatform *video = platform().video;
    const QUrl address(m_item.mediaUrl);
    const QString scheme = address.scheme().toLower();
    if (!video || !address.isValid() || (scheme != u"http"_s && scheme != u"https"_s)) {
        showGlyph(Media::broken);
        return;
    }
    m_media = Media::loading;
    m_spinner->show();
    m_mediaLabel->clear();
    VideoHandlers handlers;
    // The handlers use m_videoReadyTimer unchecked: the constructor made it for the same
    // condition, a video with a non-empty address, that startVideo requires.
    handlers.onReady = [this] {
        m_videoReadyTimer->stop();
        // A report that comes after releaseVideo finds no view and is ignored.
        if (!m_video)
            return;
        m_media = Media::video;
        m_spinner->hide();
        m_mediaLabel->hide();
        m_video->show();
        emit mediaSettled();
    };
    handlers.onFailed = [this](const QString &reason) {
        m_videoReadyTimer->stop();
        qDebug().noquote() << "Announcement video:" << reason;
        releaseVideo();
        showGlyph(Media::broken);
    };
    QWidget *view = video->createLoopingVideo(address, this, std::move(handlers));
    if (!view) {
        showGlyph(Media::broken);
        return;
    }
    m_video = view;
    // 16:9 within the media area until the clip's own shape is known.
    const int width = qMin(m_mediaBox.width(), m_mediaBox.height() * 16 / 9);
    view->setFixedSize(width, qMin(m_mediaBox.height(), width * 9 / 16));
    view->hide();
    // Placed right after the media label, so the view takes the label's place when onReady hides
    // the label.
    if (auto *column = qobject_cast<QVBoxLayout *>(layout()))
        column->insertWidget(column->indexOf(m_mediaLabel) + 1, view, 0, Qt::AlignHCenter);
    m_videoReadyTimer->start();
}

// Ends playback by deleting the view; a second call finds m_video null and changes nothing more.
void AnnouncementPopupDialog::releaseVideo() {
    if (m_videoReadyTimer)
        m_videoReadyTimer->stop();
    if (!m_video)
        return;
    delete m_video.data();
    m_video = nullptr;
    // Going back to loading lets startVideo make a new player on the next show. The failure paths
    // call showGlyph afterwards, which replaces this state with broken.
    if (m_media == Media::video || m_media == Media::loading) {
        // Shown again, it starts over.
        m_media = Media::loading;
        m_mediaLabel->show();
    }
}

QSize AnnouncementPopupDialog::shownPictureSize() const {
    // For an animation this is the current frame at its scaled size; before anything is shown, the
    // label's pixmap gives an empty size.
    if (m_movie)
        return m_movie->currentPixmap().size();
    return m_mediaLabel->pixmap().size();
}

// Also the common end of the failure paths: storing broken in m_media is what keeps startVideo
// from trying again.
void AnnouncementPopupDialog::showGlyph(Media media) {
    m_media = media;
    m_spinner->hide();
    // onReady may have hidden the label in favour of the video.
    m_mediaLabel->show();
    m_mediaLabel->setPixmap(glyphPixmap(media, 140));
    emit mediaSettled();
}

void AnnouncementPopupDialog::showPicture(QImage image) {
    m_media = Media::picture;
    m_spinner->hide();
    m_mediaLabel->setPixmap(QPixmap::fromImage(std::move(image)));
    emit mediaSettled();
}

QCoro::Task<void> AnnouncementPopupDialog::_loadPicture(QFuture<FetchedAnnouncementMedia> download) {
    QPointer guard(this);
    FetchedAnnouncementMedia media = co_await download;
    // The picture's only holder from here on, so that the pixmap can take its pixels over.
    download = QFuture<FetchedAnnouncementMedia>();
    if (!guard)
        co_return;
    m_fetch.reset();
    if (media.kind == Media::picture) {
        showPicture(std::move(media.picture));
        co_return;
    }
    if (media.kind != Media::animation) {
        showGlyph(Media::broken);
        co_return;
    }
    m_movieBytes = std::move(media.animation);
    m_movieBuffer = new QBuffer(&m_movieBytes, this);
    m_movieBuffer->open(QIODevice::ReadOnly);
    auto *movie = new QMovie(m_movieBuffer, "gif", this);
    movie->setCacheMode(QMovie::CacheNone);
    if (!movie->isValid()) {
        delete movie;
        showGlyph(Media::broken);
        co_return;
    }
    movie->jumpToFrame(0);
    const QSize full = movie->currentImage().size();
    if (full.isValid() && !full.isEmpty())
        movie->setScaledSize(full.scaled(m_mediaBox.boundedTo(full), Qt::KeepAspectRatio));
    m_movie = movie;
    m_media = Media::animation;
    m_spinner->hide();
    m_mediaLabel->setMovie(movie);
    movie->start();
    emit mediaSettled();
}

void AnnouncementPopupDialog::openLink() {
    if (!m_link || !m_link->isEnabled() || !m_item.linkUrl)
        return;
    const QString address = m_item.linkUrl->trimmed();
    if (address.isEmpty() || !isOpenableWebUrl(address))
        return;
    // While the button is disabled, a second call made during openWebUrl returns at the first
    // check.
    m_link->setEnabled(false);
    openWebUrl(address);
    m_link->setEnabled(true);
}

QCoro::Task<void> showAnnouncementPopup(QWidget *parent, AnnouncementPopupItem item) {
    QStringList buttons;
    if (item.hasLink())
        buttons << u"فتح الرابط"_s;
    buttons << u"إغلاق"_s;
    auto *card = new AnnouncementPopupDialog(item, false);
    // The layer is looked up when the signal arrives, because the card has no parent yet at this
    // point. With the card as context, the connection ends when the card is deleted.
    QObject::connect(card, &AnnouncementPopupDialog::closeRequested, card, [card] {
        if (auto *layer = qobject_cast<ModalLayer *>(card->parentWidget()))
            layer->close(0);
    });
    // The description carries clipped copies of the server's texts, while the card itself received
    // the item unclipped.
    const Dialogs::Request description{u"announcement"_s, clipServerText(item.title),
                                       clipServerText(item.body), buttons};
    co_await Dialogs::showInLayer(parent, card, description);
}

} // namespace velmora
