// The plug-ins through the host's stand-ins: nothing of them or of their Qt modules is loaded before the
// first call that needs it, they work once loaded, and a missing plug-in fails softly.
#include "lazy_plugins.h"

#include "support/test_helpers.h"

#include <QApplication>
#include <QFile>
#include <QPagedPaintDevice>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace velmora;

namespace {
// Thirty seconds, the limit handed to waitUntil for each callback these tests expect.
constexpr int kCallbackLimitMs = 30000;

// The kernel lists the path of each file mapped into this process in /proc/self/maps, so a loaded
// library shows up there whoever loaded it. The match is a plain substring: "libQt6Multimedia"
// also finds libQt6MultimediaWidgets, and "libvelmora_plugin_" finds any plug-in. If the list
// can't be opened the answer is false.
bool isMapped(const QString &library) {
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && QString::fromUtf8(maps.readAll()).contains(library);
}

// Gives a callback that arrived once the chance to arrive again.
void settle() {
    // Twenty rounds with a 10 ms sleep and up to 10 ms of event handling each, so the pause lasts
    // from 200 ms to roughly 400 ms. Call it after the first callback has been seen and before
    // comparing the counter with 1; without it a second report would go unnoticed.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(10);
    }
}

// The build has to define the macro as a string literal, because QStringLiteral puts a u prefix in
// front of it.
const QString kPluginFolder = QStringLiteral(VELMORA_PLUGIN_FOLDER);
} // namespace

// QtTest runs the slots in the order they are declared, all in one process, and a library mapped
// by one test may still be mapped in the next. The order therefore matters: the audio test expects
// no name containing libQt6Multimedia, which the video test brings in, so it has to stay ahead of
// it.
class LazyPluginsTest : public QObject {
    Q_OBJECT

  private slots:
    // QtTest calls this slot before the test functions and skips them all if it fails, so the
    // later "not mapped yet" checks start from a known state.
    void initTestCase() {
        for (const QString &library :
             {u"libQt6Multimedia"_s, u"libQt6MultimediaWidgets"_s, u"libQt6TextToSpeech"_s,
              u"libQt6PrintSupport"_s, u"libQt6Network"_s, u"libvelmora_plugin_"_s})
            QVERIFY2(!isMapped(library), qPrintable(library + u" is loaded before any test ran"_s));
    }

    void audioLoadsOnTheFirstSound() {
        LazyAudioPlatform audio(kPluginFolder);
        AudioPlayer *player = audio.createPlayer();
        player->stop(); // nothing plays yet: no reason to load anything
        QVERIFY(!audio.isLoaded());
        QVERIFY(!isMapped(u"libQt6Multimedia"_s));

        // The counter and the end value are written by the callback below. Starting at `ended`
        // means that `failed` at the bottom can only have come from that callback.
        int finished = 0;
        PlaybackEnd end = PlaybackEnd::ended;
        // 4096 letters x labelled as MPEG audio: enough to make the player load its backend, yet
        // impossible to play, so the outcome doesn't depend on a sound device.
        player->playBytes(QByteArray(4096, 'x'), u"audio/mpeg"_s, {{}, [&](PlaybackEnd how) {
                                                                       ++finished;
                                                                       end = how;
                                                                   }});
        QVERIFY(audio.isLoaded());
        QVERIFY(isMapped(u"libvelmora_plugin_audio"_s));
        QVERIFY(isMapped(u"libQt6Multimedia"_s));
        // The end has to come through the event loop, which hasn't run since the call.
        QCOMPARE(finished, 0);
        QVERIFY(test::waitUntil([&] { return finished > 0; }, kCallbackLimitMs));
        settle();
        QCOMPARE(finished, 1);
        QCOMPARE(end, PlaybackEnd::failed); // not a sound
    }

    void speechLoadsOnTheFirstUtterance() {
        LazySpeechPlatform speech(kPluginFolder);
        // Stopping before anything was spoken must not load the plug-in.
        speech.stop();
        QVERIFY(!speech.isLoaded());
        int calls = 0;
        // Starts as true, so the false expected below proves that the callback wrote it.
        bool result = true;
        // Three spaces leave nothing to say, so the utterance fails whether or not the machine has
        // a speech engine.
        speech.speak(u"   "_s, 0.0, 1.0, {{}, [&](bool ok) {
                                              ++calls;
                                              result = ok;
                                          }});
        QVERIFY(speech.isLoaded());
        QVERIFY(isMapped(u"libQt6TextToSpeech"_s));
        QVERIFY(test::waitUntil([&] { return calls > 0; }, kCallbackLimitMs));
        settle();
        QCOMPARE(calls, 1);
        QCOMPARE(result, false);
    }

    void printingLoadsOnTheFirstJob() {
        LazyPrintingPlatform printing(kPluginFolder);
        QVERIFY(!printing.isLoaded());
        // Stays false only if the unknown printer is turned down before the paint callback runs.
        // The plug-in counts as loaded all the same, since it is the one that gave the refusal.
        bool painted = false;
        QVERIFY(
            !printing
                 .print(u"velmora-no-such-printer"_s, u"job"_s, [&](QPagedPaintDevice &) { painted = true; })
                 .sent);
        QVERIFY(!painted);
        QVERIFY(printing.isLoaded());
        QVERIFY(isMapped(u"libQt6PrintSupport"_s));
    }

    void videoLoadsOnTheFirstClip() {
        LazyVideoPlatform video(kPluginFolder);
        QVERIFY(!video.isLoaded());
        QVERIFY(!isMapped(u"libQt6MultimediaWidgets"_s));
        QWidget parent;
        int failed = 0;
        // QPointer turns null if the widget is destroyed elsewhere, and the null check below has
        // to come before the first use of the view.
        QPointer<QWidget> view = video.createLoopingVideo(QUrl::fromLocalFile(u"/nonexistent/velmora.webm"_s),
                                                          &parent, {{}, [&](const QString &) { ++failed; }});
        QVERIFY(view);
        QCOMPARE(view->parentWidget(), &parent);
        QVERIFY(video.isLoaded());
        QVERIFY(isMapped(u"libvelmora_plugin_video"_s));
        QVERIFY(isMapped(u"libQt6MultimediaWidgets"_s));
        QCOMPARE(failed, 0); // never from inside the call
        QVERIFY(test::waitUntil([&] { return failed > 0; }, kCallbackLimitMs));
        settle();
        QCOMPARE(failed, 1);
        // Removes the view while the counter its callback writes to, the parent and the platform
        // still exist. Its destructor also takes it off the parent's child list, so the parent
        // won't delete it again.
        delete view;
    }

    void chartsLoadWithTheFirstRing() {
        LazyChartsPlatform charts(kPluginFolder);
        QVERIFY(!charts.isLoaded());
        // Charts is not in the list of initTestCase, so its absence is checked here, just before
        // the first ring.
        QVERIFY(!isMapped(u"libQt6Charts"_s));
        QWidget parent;
        CompletionRing *ring = charts.createCompletionRing(&parent, 170);
        QVERIFY(ring);
        // The 170 passed above is the side of a square, hence the 170 by 170 size expected of the
        // widget.
        QPointer<QWidget> view = ring->widget();
        QCOMPARE(view->parentWidget(), &parent);
        QCOMPARE(view->size(), QSize(170, 170));
        ring->setFill(42.5, Qt::green, Qt::gray);
        QVERIFY(charts.isLoaded());
        QVERIFY(isMapped(u"libvelmora_plugin_charts"_s));
        QVERIFY(isMapped(u"libQt6Charts"_s));
        delete view; // the widget is the ring
    }

    // Whether the test machine has a network backend or not, the first question loads the plug-in
    // and its QtNetwork, and is answered as the plug-in answers it.
    void connectivityLoadsOnTheFirstQuestion() {
        LazyConnectivityPlatform connectivity(kPluginFolder);
        QVERIFY(!connectivity.isLoaded());
        // QtNetwork itself may already be in (QtMultimedia links it).
        QVERIFY(!isMapped(u"libvelmora_plugin_connectivity"_s));
        // Stays empty when checkConnectivity throws, which separates "no backend" from an answer.
        // An answer must hold at least one kind.
        std::optional<std::vector<ConnectivityKind>> kinds;
        try {
            kinds = connectivity.checkConnectivity();
        } catch (const std::runtime_error &) {
            // no backend here: the plug-in's own answer
        }
        QVERIFY(connectivity.isLoaded());
        QVERIFY(isMapped(u"libvelmora_plugin_connectivity"_s));
        QVERIFY(isMapped(u"libQt6Network"_s));
        if (kinds)
            QVERIFY(!kinds->empty());
        connectivity.subscribe([](const std::vector<ConnectivityKind> &) {});
    }

    // The small plug-ins are not linked either: each is mapped at its first call and then does its work.
    void smallPluginsLoadOnTheirFirstCall() {
        LazyLinkOpenerPlatform links(kPluginFolder);
        LazyFileDialogPlatform dialogs(kPluginFolder);
        LazyInstallerPlatform installer(kPluginFolder);
        for (const QString &library : {u"libvelmora_plugin_links"_s, u"libvelmora_plugin_file_dialogs"_s,
                                       u"libvelmora_plugin_installer"_s})
            QVERIFY2(!isMapped(library), qPrintable(library));

        // The plug-in's own rule: only web, mail and telephone addresses are opened.
        QVERIFY(!links.openUrl(QUrl(u"file:///etc/passwd"_s)));
        // The refusal alone proves little, because openUrl also returns false when the plug-in is
        // missing; being loaded shows that the plug-in itself answered.
        QVERIFY(links.isLoaded());
        QVERIFY(isMapped(u"libvelmora_plugin_links"_s));

        // The real dialog, cancelled.
        bool dialogSeen = false;
        // pickImage blocks until its dialog closes, so the timer is started beforehand and fires
        // inside the dialog's own event loop. It repeats every 20 ms because the dialog may not be
        // up at the first tick.
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                dialogSeen = true;
                modal->close();
            }
        });
        closer.start();
        QCOMPARE(dialogs.pickImage(nullptr, u"صورة"_s), std::nullopt);
        closer.stop();
        // A missing plug-in gives nullopt as well; having seen the dialog shows that this one came
        // from cancelling.
        QVERIFY(dialogSeen);
        QVERIFY(dialogs.isLoaded());

        QTemporaryDir folder;
        const QString script = folder.filePath(u"installer.sh"_s);
        const QString marker = folder.filePath(u"ran"_s);
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        // Closing flushes the script to disk, and Linux refuses to execute a file that is still
        // open for writing.
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
        QVERIFY(installer.startInstaller(script));
        QVERIFY(installer.isLoaded());
        // A true result only says that the script was started; the marker file shows that it ran.
        QVERIFY(test::waitUntil([&] { return QFile::exists(marker); }, kCallbackLimitMs));
    }

    // No plug-in libraries in the folder: every service answers as one without a device.
    void missingPluginsFailSoftly() {
        QTemporaryDir empty;
        LazyAudioPlatform audio(empty.path());
        int finished = 0;
        PlaybackEnd end = PlaybackEnd::ended;
        audio.createPlayer()->playFile(u":/nothing.mp3"_s, {{}, [&](PlaybackEnd how) {
                                                                ++finished;
                                                                end = how;
                                                            }});
        // The failed attempt must not count as loaded, even though the call was accepted.
        QVERIFY(!audio.isLoaded());
        QCOMPARE(finished, 0); // never from inside the call
        QVERIFY(test::waitUntil([&] { return finished > 0; }, kCallbackLimitMs));

        LazySpeechPlatform speech(empty.path());
        QVERIFY(!speech.isAvailable());
        QVERIFY(!speech.setLanguage(u"ar-IQ"_s));
        int spoken = 0;
        bool result = true;
        speech.speak(u"مرحبا"_s, 0.0, 1.0, {{}, [&](bool ok) {
                                                ++spoken;
                                                result = ok;
                                            }});
        QCOMPARE(spoken, 0);
        QVERIFY(test::waitUntil([&] { return spoken > 0; }, kCallbackLimitMs));

        LazyVideoPlatform video(empty.path());
        QWidget parent;
        QVERIFY(!video.createLoopingVideo(QUrl(u"https://example.com/a.webm"_s), &parent, {}));

        LazyChartsPlatform charts(empty.path());
        QVERIFY(!charts.createCompletionRing(&parent, 170));

        LazyConnectivityPlatform connectivity(empty.path());
        // Connectivity is the one service here that reports the missing plug-in by throwing; the
        // others return an empty, null or false answer or fail through their callback.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, connectivity.checkConnectivity());
        int reported = 0;
        // Subscribing is accepted without an error, but the callback must stay silent: `reported`
        // is still 0 at the end.
        connectivity.subscribe([&](const std::vector<ConnectivityKind> &) { ++reported; });
        QVERIFY(!connectivity.isLoaded());

        LazyFileDialogPlatform dialogs(empty.path());
        QCOMPARE(dialogs.pickImage(&parent, u"صورة"_s), std::nullopt);
        QCOMPARE(dialogs.pickSavePath(&parent, u"حفظ"_s, u"a.pdf"_s, u"PDF (*.pdf)"_s), std::nullopt);
        QVERIFY(!LazyLinkOpenerPlatform(empty.path()).openUrl(QUrl(u"https://example.com"_s)));
        QVERIFY(!LazyInstallerPlatform(empty.path()).startInstaller(u"/bin/true"_s));

        LazyPrintingPlatform printing(empty.path());
        QVERIFY(printing.printerNames().empty());
        QVERIFY(!printing.print(u"any"_s, u"job"_s, [](QPagedPaintDevice &) {}).sent);

        // One pause serves the audio, speech and connectivity counters together, so their exact
        // values are compared only after it.
        settle();
        QCOMPARE(finished, 1);
        QCOMPARE(end, PlaybackEnd::failed);
        QCOMPARE(spoken, 1);
        QCOMPARE(result, false);
        QCOMPARE(reported, 0);
    }
};

// Supplies main with the application object that the widgets and the file dialog need. The moc
// include below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(LazyPluginsTest)
#include "tst_lazy_plugins.moc"
