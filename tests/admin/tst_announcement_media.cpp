// The announcement dialog's heavier media against the simulator: the WebM clip plays over and over through
// the real video plug-in (QtMultimedia, GStreamer) and its player is gone once the dialog closes; a clip
// that cannot play or never gets ready gives the broken-picture icon; a decompression bomb and a
// picture too big to decode give the icon without the process's memory growing. Offscreen.
#include "admin_test_env.h"
#include "core/network/media_url_resolver.h"
#include "core/services/announcement_popup_service.h"
#include "core/widgets/announcement_popup_dialog.h"
#include "core/widgets/modal_layer.h"
#include "multimedia_video_platform.h"
#include "platform/platform_services.h"

#include <QFile>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSettleMs = 30000;

// Takes every connection and never answers; the connections stay held.
struct SilentServer {
    QTcpServer server;
    QList<QTcpSocket *> held;
    SilentServer() {
        if (server.listen(QHostAddress::LocalHost))
            QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
                while (QTcpSocket *s = server.nextPendingConnection())
                    held << s;
            });
    }
    bool isListening() const { return server.isListening(); }
    QString address(const QString &path) const {
        return u"http://127.0.0.1:%1"_s.arg(server.serverPort()) + path;
    }
    // An announcement whose media is `path` on this server.
    AnnouncementPopupItem item(int id, const QString &title, const QString &mediaType,
                               const QString &path) const {
        AnnouncementPopupItem item;
        item.id = id;
        item.title = title;
        item.mediaType = mediaType;
        item.mediaUrl = address(path);
        return item;
    }
};

// The simulator's clip: 18 frames at 12 a second.
constexpr int kClipFrames = 18;
constexpr qint64 kClipMs = 1500;

// `mediaUrl` on the simulator's origin, as the service hands it to the dialog.
AnnouncementPopupItem itemFor(test::AdminEnv &online, const QString &mediaUrl, const char *mediaType) {
    MediaUrlResolver::configureFromApiBase(online.server.apiBase());
    Json entry{{"id", 9},
               {"title", "إعلان"},
               {"target", "all"},
               {"media_type", mediaType},
               {"media_url", mediaUrl.toStdString()}};
    const auto items = AnnouncementPopupService::candidates(Json::array({entry}));
    return items.isEmpty() ? AnnouncementPopupItem() : items.first();
}

// A memory figure of this process in kB (Linux): VmRSS now, VmHWM the peak since the last reset.
qint64 statusKb(const char *field) {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool resetPeakMemory() {
    QFile refs(u"/proc/self/clear_refs"_s);
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

class TstAnnouncementMedia : public QObject {
    Q_OBJECT
    PlatformServices m_services;
    MultimediaVideoPlatform m_video;

  private slots:
    void initTestCase() {
        m_services.video = &m_video;
        setPlatform(&m_services);
    }
    void cleanupTestCase() { setPlatform(nullptr); }

    void videoPlaysAndIsReleasedOnClose() {
        test::AdminEnv o;
        QWidget window;
        window.resize(1280, 720);
        window.show();
        auto *dialog = new AnnouncementPopupDialog(itemFor(o, u"/media/clip.webm"_s, "video"), false);
        QCOMPARE(dialog->media(), AnnouncementPopupDialog::Media::loading);
        QVERIFY(!dialog->videoView()); // nothing is made before the dialog opens
        auto *layer = new ModalLayer(&window, dialog);
        QVERIFY(dialog->videoView());
        QVERIFY(test::settled([&] { return dialog->media() != AnnouncementPopupDialog::Media::loading; },
                              kSettleMs));
        QCOMPARE(dialog->media(), AnnouncementPopupDialog::Media::video);
        QVERIFY(dialog->videoView()->isVisible());

        QPointer<QMediaPlayer> player = dialog->videoView()->findChild<QMediaPlayer *>();
        QVERIFY(player);
        auto *view = qobject_cast<QVideoWidget *>(dialog->videoView());
        QVERIFY(view);
        // It loops: the position passes the clip's end, comes back to its start, and frames keep
        // arriving after that, more than the clip has in one pass.
        int frames = 0;
        int framesAfterWrap = 0;
        int wraps = 0;
        qint64 furthest = 0;
        connect(view->videoSink(), &QVideoSink::videoFrameChanged, this, [&](const QVideoFrame &frame) {
            if (!frame.isValid())
                return;
            ++frames;
            if (wraps > 0)
                ++framesAfterWrap;
        });
        connect(player, &QMediaPlayer::positionChanged, this, [&](qint64 position) {
            if (furthest >= kClipMs - 400 && position < kClipMs / 3) {
                ++wraps;
                furthest = 0;
            }
            furthest = qMax(furthest, position);
        });
        QVERIFY2(test::waitUntil([&] { return wraps >= 2 && framesAfterWrap >= 6; }, kSettleMs),
                 qPrintable(u"wraps %1, frames %2, position %3, state %4, status %5"_s.arg(wraps)
                                .arg(frames)
                                .arg(player->position())
                                .arg(int(player->playbackState()))
                                .arg(int(player->mediaStatus()))));
        QVERIFY(frames > kClipFrames);
        QCOMPARE(player->playbackState(), QMediaPlayer::PlayingState);

        layer->close(ModalLayer::kOutside);
        QVERIFY(!player);
        QVERIFY(!dialog->videoView());
        QTRY_VERIFY(!dialog->isVisible());
    }

    void brokenVideoShowsTheIcon_data() {
        QTest::addColumn<QString>("media");
        QTest::newRow("not a video") << u"/media/broken.webm"_s;
        QTest::newRow("404") << u"/media/missing.webm"_s;
    }
    void brokenVideoShowsTheIcon() {
        test::AdminEnv o;
        QFETCH(QString, media);
        AnnouncementPopupDialog dialog(itemFor(o, media, "video"), false);
        // Through the player: its failure is logged.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Announcement video: "_s));
        dialog.show();
        QVERIFY(test::settled([&] { return dialog.media() != AnnouncementPopupDialog::Media::loading; },
                              kSettleMs));
        QCOMPARE(dialog.media(), AnnouncementPopupDialog::Media::broken);
        QVERIFY(!dialog.videoView());
        QVERIFY(dialog.closeButton()->isEnabled());
    }

    // A server that takes the connection and never answers: the player never gets ready.
    void videoThatNeverGetsReadyShowsTheIcon() {
        SilentServer silent;
        QVERIFY(silent.isListening());
        const QList<QTcpSocket *> &held = silent.held;
        AnnouncementPopupDialog dialog(silent.item(4, u"فيديو"_s, u"video"_s, u"/clip.webm"_s), false);
        dialog.videoReadyTimer()->setInterval(1500);
        dialog.show();
        QVERIFY(test::settled([&] { return dialog.media() != AnnouncementPopupDialog::Media::loading; },
                              kSettleMs));
        QCOMPARE(dialog.media(), AnnouncementPopupDialog::Media::broken);
        QVERIFY(!held.isEmpty());
        QVERIFY(!dialog.videoView());
    }

    // A picture still downloading when its dialog closes: the connection is dropped then, and the
    // next dialog's picture comes all the same.
    void aPictureDownloadEndsWithItsDialog() {
        SilentServer silent;
        QVERIFY(silent.isListening());
        const QList<QTcpSocket *> &held = silent.held;
        const AnnouncementPopupItem item = silent.item(6, u"صورة"_s, u"image"_s, u"/picture.png"_s);
        auto dialog = std::make_unique<AnnouncementPopupDialog>(item, false);
        dialog->show();
        QVERIFY(test::waitUntil([&] { return !held.isEmpty() && held.first()->bytesAvailable() > 0; },
                                kSettleMs));
        QCOMPARE(dialog->media(), AnnouncementPopupDialog::Media::loading);
        dialog.reset();
        QVERIFY(test::waitUntil([&] { return held.first()->state() == QAbstractSocket::UnconnectedState; },
                                kSettleMs));

        test::AdminEnv o;
        AnnouncementPopupDialog next(itemFor(o, u"/media/picture.png"_s, "image"), false);
        next.show();
        QVERIFY(test::settled([&] { return next.media() != AnnouncementPopupDialog::Media::loading; },
                              kSettleMs));
        QCOMPARE(next.media(), AnnouncementPopupDialog::Media::picture);
    }

    // Both PNGs are valid and a few MB at most on the wire; decoded they would take 400 MB and 81 MB.
    void pictureBombsStayBounded_data() {
        QTest::addColumn<QString>("media");
        QTest::newRow("20000 x 20000") << u"/media/bomb.png"_s;
        QTest::newRow("9000 x 9000") << u"/media/heavy.png"_s;
    }
    void pictureBombsStayBounded() {
        test::AdminEnv o;
        QFETCH(QString, media);
        AnnouncementPopupDialog dialog(itemFor(o, media, "image"), false);
        QVERIFY(resetPeakMemory());
        const qint64 before = statusKb("VmRSS:");
        dialog.show();
        QVERIFY(test::settled([&] { return dialog.media() != AnnouncementPopupDialog::Media::loading; },
                              kSettleMs));
        QCOMPARE(dialog.media(), AnnouncementPopupDialog::Media::broken);
        const qint64 grownMb = (statusKb("VmHWM:") - before) / 1024;
        QVERIFY2(grownMb < 48, qPrintable(u"peak memory grew by %1 MB"_s.arg(grownMb)));
        // The whole file arrived: it is the decoder that refused it.
        QStringList served;
        for (const Json &entry : o.server.log())
            served << jsonText(entry, "path") + u' ' + QString::number(_jsonInt(jsonAt(entry, "status")));
        QCOMPARE(served, QStringList{media + u" 200"_s});
    }
};

QTEST_MAIN(TstAnnouncementMedia)
#include "tst_announcement_media.moc"
