// The platform facilities the application module relies on. The host fills one PlatformServices
// from its plug-ins; tests hand the module fakes. Header-only on purpose: plug-ins implement these
// without linking the module.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QColor;
class QPagedPaintDevice;
class QWidget;

namespace velmora {

enum class ConnectivityKind { none, wifi, ethernet, mobile, vpn, other };

// Current connection kinds and a stream of changes.
class ConnectivityPlatform {
  public:
    virtual ~ConnectivityPlatform() = default;
    // Throws when the platform cannot tell.
    virtual std::vector<ConnectivityKind> checkConnectivity() = 0;
    // Called on the UI thread on every change the platform reports (equal repeats included).
    virtual void subscribe(std::function<void(const std::vector<ConnectivityKind> &)> listener) = 0;
};

// The native start-up splash window.
class SplashPlatform {
  public:
    virtual ~SplashPlatform() = default;
    virtual void show() = 0;
    virtual void closeWithFade() = 0;
};

// Opens an address with the system's default handler.
class LinkOpenerPlatform {
  public:
    virtual ~LinkOpenerPlatform() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

// How one sound ended: played to its end, failed (unreadable source, no device, never started), or cut
// off by `stop` or by the next sound of the same player.
enum class PlaybackEnd { ended, failed, stopped };

struct PlaybackHandlers {
    std::function<void()> onStarted;             // the first samples went out; at most once
    std::function<void(PlaybackEnd)> onFinished; // exactly once per sound, never from inside the call
};

// One sound at a time: a new sound cuts off the previous one of the same player. Separate players do
// not disturb each other (the bell rings on while speech starts).
class AudioPlayer {
  public:
    virtual ~AudioPlayer() = default;
    // `path` is a local file or a Qt resource (":/...").
    virtual void playFile(const QString &path, PlaybackHandlers handlers) = 0;
    virtual void playBytes(const QByteArray &bytes, const QString &mimeType, PlaybackHandlers handlers) = 0;
    virtual void stop() = 0;
};

// Playback of shipped assets, in-memory bytes and files.
class AudioPlatform {
  public:
    virtual ~AudioPlatform() = default;
    // A new player, owned by the platform and valid as long as the platform is.
    virtual AudioPlayer *createPlayer() = 0;
};

struct SpeechHandlers {
    std::function<void()> onStarted;         // the engine began to speak; at most once
    std::function<void(bool ok)> onFinished; // exactly once per utterance, never from inside the call
};

// The operating system's speech engine.
class SpeechPlatform {
  public:
    virtual ~SpeechPlatform() = default;
    virtual bool isAvailable() const = 0;
    // Chooses the voice for a BCP 47 tag ("ar-IQ"). True only when the engine has that exact
    // language and region; otherwise a voice of the same language is chosen when there is one, and
    // the answer is false.
    virtual bool setLanguage(const QString &languageTag) = 0;
    // rate: -1 (slowest) … 0 (normal) … 1 (fastest); volume 0 … 1.
    virtual void speak(const QString &text, double rate, double volume, SpeechHandlers handlers) = 0;
    virtual void stop() = 0;
};

// File open and save dialogs.
class FileDialogPlatform {
  public:
    virtual ~FileDialogPlatform() = default;
    virtual std::optional<QString> pickImage(QWidget *parent, const QString &title) = 0;
    virtual std::optional<QString> pickSavePath(QWidget *parent, const QString &title,
                                                const QString &suggestedName, const QString &filter) = 0;
};

// What became of a print job: handed to the printing system, or the reason it was not.
struct PrintJobResult {
    bool sent = false;
    QString error; // when not sent
};

// Printer choice and direct printing: the caller paints pages onto the printer device.
class PrintingPlatform {
  public:
    virtual ~PrintingPlatform() = default;
    virtual std::vector<QString> printerNames() = 0;
    // Empty when the system names no default printer.
    virtual QString defaultPrinterName() = 0;
    virtual std::optional<QString> pickPrinter(QWidget *parent) = 0;
    // A5 page. Not sent when the printer is unknown, painting throws, or the printing system refuses
    // the job (the error says why).
    virtual PrintJobResult print(const QString &printerName, const QString &jobName,
                                 const std::function<void(QPagedPaintDevice &device)> &paint) = 0;
};

// How a looping video reports; both on the UI thread, never from inside the call that made it, and
// never after its widget is gone.
struct VideoHandlers {
    std::function<void()> onReady;                 // the first frame arrived; at most once
    std::function<void(const QString &)> onFailed; // the source cannot be played; at most once
};

// Network video playing in a loop inside a widget.
class VideoPlatform {
  public:
    virtual ~VideoPlatform() = default;
    // A widget under `parent` that plays `url` from its start as soon as it is ready and loops
    // forever; deleting it stops and releases the player. nullptr when no video can be shown here.
    virtual QWidget *createLoopingVideo(const QUrl &url, QWidget *parent, VideoHandlers handlers) = 0;
};

// A ring filled to a share of 100 (the reports page's monthly completion). The object is its own
// widget: it lives as long as that widget.
class CompletionRing {
  public:
    virtual ~CompletionRing() = default;
    virtual QWidget *widget() = 0;
    // `percent` limited to 0 ... 100 by the caller; `rest` colours the unfilled part.
    virtual void setFill(double percent, const QColor &fill, const QColor &rest) = 0;
};

// Charts drawn by a chart library that is loaded with the first screen that draws one.
class ChartsPlatform {
  public:
    virtual ~ChartsPlatform() = default;
    // A ring widget under `parent`, `side` wide and high, empty until setFill; nullptr when no chart
    // can be drawn here.
    virtual CompletionRing *createCompletionRing(QWidget *parent, int side) = 0;
};

// Starts a downloaded installer as a process of its own that outlives this one.
class InstallerPlatform {
  public:
    virtual ~InstallerPlatform() = default;
    virtual bool startInstaller(const QString &path) = 0;
};

struct PlatformServices {
    AudioPlatform *audio = nullptr;
    ConnectivityPlatform *connectivity = nullptr;
    FileDialogPlatform *fileDialogs = nullptr;
    SpeechPlatform *speech = nullptr;
    SplashPlatform *splash = nullptr;
    PrintingPlatform *printing = nullptr;
    LinkOpenerPlatform *links = nullptr;
    VideoPlatform *video = nullptr;
    InstallerPlatform *installer = nullptr;
    ChartsPlatform *charts = nullptr;
    QString appVersion;     // version of the running executable
    QString appBuildNumber; // build number of the running executable
};

// What the host hands to the module's entry point.
struct ModuleStart {
    int abiVersion = 1;
    QWidget *window = nullptr;                          // the top-level window; the module fills it
    const std::vector<QByteArray> *arguments = nullptr; // UTF-8, without the program path
    PlatformServices *services = nullptr;
};

// Process-wide access for the module; set once by the entry point (or a test).
PlatformServices &platform();
void setPlatform(PlatformServices *services);

} // namespace velmora

// The module's single entry point. Returns 0 when the root is shown, non-zero when it cannot start.
extern "C" int velmora_module_main(const velmora::ModuleStart *start);
using VelmoraModuleMainFn = int (*)(const velmora::ModuleStart *);
