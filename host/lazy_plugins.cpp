#include "lazy_plugins.h"

#include "velmora_plugin_entry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLibrary>

#include <stdexcept>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

namespace {
// A callback is never run from inside the call that was given it: the caller may start the next
// sound or utterance from it.
template <class Callback, class... Args> void callLater(Callback callback, Args... args) {
    // An empty handler posts nothing, so callers may leave onFinished unset.
    if (!callback)
        return;
    // The closure holds its own copies of the arguments, since it runs after the caller's frame is
    // gone. It runs in the application object's thread, once that event loop gets to it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [callback = std::move(callback), args...] { callback(args...); },
        Qt::QueuedConnection);
}
} // namespace

PluginFactory resolvePluginFactory(const QString &folder, const QString &baseName, const char *symbol) {
    // Never unloaded: the objects it creates live until the process ends.
    QLibrary library(QDir(folder).filePath(baseName));
    // QLibrary adds the platform's prefix and suffix itself: velmora_plugin_audio is found as
    // libvelmora_plugin_audio.so on Linux.
    if (!library.load()) {
        qWarning().noquote() << "velmora: the plug-in" << baseName
                             << "is not available:" << library.errorString();
        return nullptr;
    }
    // The cast checks nothing, so the exported symbol must really have the PluginFactory
    // signature.
    auto factory = reinterpret_cast<PluginFactory>(library.resolve(symbol));
    if (!factory)
        qWarning().noquote() << "velmora: the plug-in" << baseName << "has no" << symbol;
    return factory;
}

class LazyAudioPlatform::Player final : public AudioPlayer {
  public:
    explicit Player(LazyAudioPlatform &owner) : m_owner(owner) {}

    void playFile(const QString &path, PlaybackHandlers handlers) override {
        if (AudioPlayer *player = real())
            player->playFile(path, std::move(handlers));
        else
            callLater(std::move(handlers.onFinished), PlaybackEnd::failed);
    }
    void playBytes(const QByteArray &bytes, const QString &mimeType, PlaybackHandlers handlers) override {
        if (AudioPlayer *player = real())
            player->playBytes(bytes, mimeType, std::move(handlers));
        else
            callLater(std::move(handlers.onFinished), PlaybackEnd::failed);
    }
    void stop() override {
        // Nothing plays before the first sound: no reason to load anything.
        if (m_real)
            m_real->stop();
    }

  private:
    // Keeps the real player once it has one. A null result is not remembered as a failure, so the
    // next sound asks again.
    AudioPlayer *real() {
        if (!m_real)
            if (AudioPlatform *audio = m_owner.m_plugin.get())
                m_real = audio->createPlayer();
        return m_real;
    }

    LazyAudioPlatform &m_owner;
    AudioPlayer *m_real = nullptr; // owned by the loaded platform
};

LazyAudioPlatform::LazyAudioPlatform(const QString &folder)
    : m_plugin(folder, u"velmora_plugin_audio"_s, VELMORA_AUDIO_PLATFORM_FACTORY) {}

// The stand-ins go first: a real player they point to belongs to the plug-in's platform.
LazyAudioPlatform::~LazyAudioPlatform() {
    // Clearing here keeps that order however the members are declared.
    m_players.clear();
}

AudioPlayer *LazyAudioPlatform::createPlayer() {
    m_players.push_back(std::make_unique<Player>(*this));
    return m_players.back().get();
}

LazySpeechPlatform::LazySpeechPlatform(const QString &folder)
    : m_plugin(folder, u"velmora_plugin_speech"_s, VELMORA_SPEECH_PLATFORM_FACTORY) {}

bool LazySpeechPlatform::isAvailable() const {
    const SpeechPlatform *speech = m_plugin.get();
    // False covers both a missing library and a plug-in that reports itself unavailable.
    return speech && speech->isAvailable();
}

bool LazySpeechPlatform::setLanguage(const QString &languageTag) {
    SpeechPlatform *speech = m_plugin.get();
    return speech && speech->setLanguage(languageTag);
}

void LazySpeechPlatform::speak(const QString &text, double rate, double volume, SpeechHandlers handlers) {
    if (SpeechPlatform *speech = m_plugin.get())
        speech->speak(text, rate, volume, std::move(handlers));
    else
        callLater(std::move(handlers.onFinished), false);
}

void LazySpeechPlatform::stop() {
    // Uses loaded() where the other methods use get(), since stopping needs no plug-in that has
    // not been used yet.
    if (SpeechPlatform *speech = m_plugin.loaded())
        speech->stop();
}

LazyPrintingPlatform::LazyPrintingPlatform(const QString &folder)
    : m_plugin(folder, u"velmora_plugin_printing"_s, VELMORA_PRINTING_PLATFORM_FACTORY) {}

std::vector<QString> LazyPrintingPlatform::printerNames() {
    PrintingPlatform *printing = m_plugin.get();
    return printing ? printing->printerNames() : std::vector<QString>{};
}

std::optional<QString> LazyPrintingPlatform::pickPrinter(QWidget *parent) {
    PrintingPlatform *printing = m_plugin.get();
    return printing ? printing->pickPrinter(parent) : std::nullopt;
}

QString LazyPrintingPlatform::defaultPrinterName() {
    PrintingPlatform *printing = m_plugin.get();
    return printing ? printing->defaultPrinterName() : QString();
}

PrintJobResult LazyPrintingPlatform::print(const QString &printerName, const QString &jobName,
                                           const std::function<void(QPagedPaintDevice &device)> &paint) {
    PrintingPlatform *printing = m_plugin.get();
    // Without the library, paint is never called and the result carries a message for the user.
    if (!printing)
        return {false, u"مكتبة الطباعة غير متوفرة"_s};
    return printing->print(printerName, jobName, paint);
}

LazyVideoPlatform::LazyVideoPlatform(const QString &folder)
    : m_plugin(folder, u"velmora_plugin_video"_s, VELMORA_VIDEO_PLATFORM_FACTORY) {}

QWidget *LazyVideoPlatform::createLoopingVideo(const QUrl &url, QWidget *parent, VideoHandlers handlers) {
    VideoPlatform *video = m_plugin.get();
    // On null the handlers are dropped uncalled, so the returned pointer is the only sign of
    // failure.
    return video ? video->createLoopingVideo(url, parent, std::move(handlers)) : nullptr;
}

LazyConnectivityPlatform::LazyConnectivityPlatform(const QString &folder)
    : m_plugin(folder, u"velmora_plugin_connectivity"_s, VELMORA_CONNECTIVITY_PLATFORM_FACTORY) {}

std::vector<ConnectivityKind> LazyConnectivityPlatform::checkConnectivity() {
    ConnectivityPlatform *connectivity = m_plugin.get();
    if (!connectivity)
        throw std::runtime_error("the connectivity plug-in is not available");
    return connectivity->checkConnectivity();
}

void LazyConnectivityPlatform::subscribe(
    std::function<void(const std::vector<ConnectivityKind> &)> listener) {
    if (ConnectivityPlatform *connectivity = m_plugin.get())
        connectivity->subscribe(std::move(listener));
}

LazyChartsPlatform::LazyChartsPlatform(const QString &folder)
    : m_plugin(folder, u"velmora_plugin_charts"_s, VELMORA_CHARTS_PLATFORM_FACTORY) {}

CompletionRing *LazyChartsPlatform::createCompletionRing(QWidget *parent, int side) {
    ChartsPlatform *charts = m_plugin.get();
    // Null here too when the library is missing, so callers must check before using the ring.
    return charts ? charts->createCompletionRing(parent, side) : nullptr;
}

LazyFileDialogPlatform::LazyFileDialogPlatform(const QString &folder)
    : m_plugin(folder, u"velmora_plugin_file_dialogs"_s, VELMORA_FILE_DIALOG_PLATFORM_FACTORY) {}

std::optional<QString> LazyFileDialogPlatform::pickImage(QWidget *parent, const QString &title) {
    FileDialogPlatform *dialogs = m_plugin.get();
    return dialogs ? dialogs->pickImage(parent, title) : std::nullopt;
}

std::optional<QString> LazyFileDialogPlatform::pickSavePath(QWidget *parent, const QString &title,
                                                            const QString &suggestedName,
                                                            const QString &filter) {
    FileDialogPlatform *dialogs = m_plugin.get();
    return dialogs ? dialogs->pickSavePath(parent, title, suggestedName, filter) : std::nullopt;
}

LazyLinkOpenerPlatform::LazyLinkOpenerPlatform(const QString &folder)
    : m_plugin(folder, u"velmora_plugin_links"_s, VELMORA_LINK_OPENER_PLATFORM_FACTORY) {}

bool LazyLinkOpenerPlatform::openUrl(const QUrl &url) {
    LinkOpenerPlatform *links = m_plugin.get();
    return links && links->openUrl(url);
}

LazyInstallerPlatform::LazyInstallerPlatform(const QString &folder)
    : m_plugin(folder, u"velmora_plugin_installer"_s, VELMORA_INSTALLER_PLATFORM_FACTORY) {}

bool LazyInstallerPlatform::startInstaller(const QString &path) {
    InstallerPlatform *installer = m_plugin.get();
    return installer && installer->startInstaller(path);
}

} // namespace velmora
