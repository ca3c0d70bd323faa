// Stand-ins for every platform plug-in but the splash. Each loads its library and creates the real
// service at the first call that needs one, so the plug-in and its Qt module (QtMultimedia,
// QtTextToSpeech, QtPrintSupport, Qt Charts) stay off the way to the first frame; the small ones (file
// dialogs, links, installer) are not loaded before main() either. A library that cannot be loaded is
// logged once; the service then acts as one without a device: a sound ends at once, speech is
// unavailable, printing fails, a video or a chart cannot be shown, connectivity cannot be told, no file
// is picked, no address opened and no installer started.
#pragma once

#include "platform_services.h"

#include <QString>

#include <memory>
#include <vector>

namespace velmora {

// The factory `symbol` of the library `baseName` (no prefix or suffix) in `folder`; nullptr after
// logging why when the library or the symbol is missing.
using PluginFactory = void *(*)();
PluginFactory resolvePluginFactory(const QString &folder, const QString &baseName, const char *symbol);

// One plug-in library and the object its factory creates, both made at the first get().
template <class Interface> class LazyPlugin {
  public:
    LazyPlugin(QString folder, QString baseName, const char *symbol)
        : m_folder(std::move(folder)), m_baseName(std::move(baseName)), m_symbol(symbol) {}

    Interface *get() {
        if (!m_tried) {
            m_tried = true;
            if (PluginFactory factory = resolvePluginFactory(m_folder, m_baseName, m_symbol))
                m_object.reset(reinterpret_cast<Interface *(*)()>(factory)());
        }
        return m_object.get();
    }
    // Without loading: nullptr until a get() succeeded.
    Interface *loaded() const { return m_object.get(); }

  private:
    QString m_folder;
    QString m_baseName;
    const char *m_symbol;
    bool m_tried = false;
    std::unique_ptr<Interface> m_object;
};

class LazyAudioPlatform final : public AudioPlatform {
  public:
    // `folder` holds the plug-in libraries (beside the executable).
    explicit LazyAudioPlatform(const QString &folder);
    ~LazyAudioPlatform() override;

    // A stand-in player: the real one is made at its first sound.
    AudioPlayer *createPlayer() override;
    bool isLoaded() const { return m_plugin.loaded() != nullptr; }

  private:
    class Player;
    LazyPlugin<AudioPlatform> m_plugin;
    std::vector<std::unique_ptr<Player>> m_players;
};

class LazySpeechPlatform final : public SpeechPlatform {
  public:
    explicit LazySpeechPlatform(const QString &folder);

    bool isAvailable() const override;
    bool setLanguage(const QString &languageTag) override;
    void speak(const QString &text, double rate, double volume, SpeechHandlers handlers) override;
    void stop() override;
    bool isLoaded() const { return m_plugin.loaded() != nullptr; }

  private:
    mutable LazyPlugin<SpeechPlatform> m_plugin;
};

class LazyPrintingPlatform final : public PrintingPlatform {
  public:
    explicit LazyPrintingPlatform(const QString &folder);

    std::vector<QString> printerNames() override;
    std::optional<QString> pickPrinter(QWidget *parent) override;
    QString defaultPrinterName() override;
    PrintJobResult print(const QString &printerName, const QString &jobName,
                         const std::function<void(QPagedPaintDevice &device)> &paint) override;
    bool isLoaded() const { return m_plugin.loaded() != nullptr; }

  private:
    LazyPlugin<PrintingPlatform> m_plugin;
};

class LazyVideoPlatform final : public VideoPlatform {
  public:
    explicit LazyVideoPlatform(const QString &folder);

    QWidget *createLoopingVideo(const QUrl &url, QWidget *parent, VideoHandlers handlers) override;
    bool isLoaded() const { return m_plugin.loaded() != nullptr; }

  private:
    LazyPlugin<VideoPlatform> m_plugin;
};

// QNetworkInformation's backend, from the plug-in that links QtNetwork: the module loads QtNetwork on
// another thread while the window is made, the host does not load it before main().
class LazyConnectivityPlatform final : public ConnectivityPlatform {
  public:
    explicit LazyConnectivityPlatform(const QString &folder);

    // Throws, as one without a backend does, when the plug-in cannot be loaded.
    std::vector<ConnectivityKind> checkConnectivity() override;
    void subscribe(std::function<void(const std::vector<ConnectivityKind> &)> listener) override;
    bool isLoaded() const { return m_plugin.loaded() != nullptr; }

  private:
    LazyPlugin<ConnectivityPlatform> m_plugin;
};

class LazyChartsPlatform final : public ChartsPlatform {
  public:
    explicit LazyChartsPlatform(const QString &folder);

    CompletionRing *createCompletionRing(QWidget *parent, int side) override;
    bool isLoaded() const { return m_plugin.loaded() != nullptr; }

  private:
    LazyPlugin<ChartsPlatform> m_plugin;
};

class LazyFileDialogPlatform final : public FileDialogPlatform {
  public:
    explicit LazyFileDialogPlatform(const QString &folder);

    std::optional<QString> pickImage(QWidget *parent, const QString &title) override;
    std::optional<QString> pickSavePath(QWidget *parent, const QString &title, const QString &suggestedName,
                                        const QString &filter) override;
    bool isLoaded() const { return m_plugin.loaded() != nullptr; }

  private:
    LazyPlugin<FileDialogPlatform> m_plugin;
};

class LazyLinkOpenerPlatform final : public LinkOpenerPlatform {
  public:
    explicit LazyLinkOpenerPlatform(const QString &folder);

    bool openUrl(const QUrl &url) override;
    bool isLoaded() const { return m_plugin.loaded() != nullptr; }

  private:
    LazyPlugin<LinkOpenerPlatform> m_plugin;
};

class LazyInstallerPlatform final : public InstallerPlatform {
  public:
    explicit LazyInstallerPlatform(const QString &folder);

    bool startInstaller(const QString &path) override;
    bool isLoaded() const { return m_plugin.loaded() != nullptr; }

  private:
    LazyPlugin<InstallerPlatform> m_plugin;
};

} // namespace velmora
