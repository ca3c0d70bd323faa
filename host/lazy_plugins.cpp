#include "lazy_plugins.h"

#include "velmora_plugin_entry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLibrary>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace velmora {

namespace {
// A callback is never run from inside the call that was given it: the caller may start the next
// sound or utterance from it.
template <class Callback, class... Args> void callLater(Callback callback, Args... args) {
    if (!callback)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [callback = std::move(callback), args...] { callback(args...); },
        Qt::QueuedConnection);
}
} // namespace

PluginFactory resolvePluginFactory(const QString &folder, const QString &baseName, const char *symbol) {
    // Never unloaded: the objects it creates live until the process ends.
    QLibrary library(QDir(folder).filePath(baseName));
    if (!library.load()) {
        qWarning().noquote() << "velmora: the plug-in" << baseName
                             << "is not available:" << library.errorString();
        return nullptr;
    }
    auto factory = reinterpret_cast<PluginFactory>(library.resolve(symbol));
    if (!factory)
        qWarning().noquote() << "velmora: the plug-in" << baseName << "has no" << symbol;
    return factory;
}

LazyAudioPlatform::LazyAudioPlatform(const QString &folder)
    : m_plugin(folder, u"velmora_plugin_audio"_s, VELMORA_AUDIO_PLATFORM_FACTORY) {}

void LazyAudioPlatform::playFile(const QString &path, std::function<void()> onFinished) {
    if (AudioPlatform *audio = m_plugin.get())
        audio->playFile(path, std::move(onFinished));
    else
        callLater(std::move(onFinished));
}

void LazyAudioPlatform::playBytes(const QByteArray &bytes, const QString &mimeType,
                                  std::function<void()> onFinished) {
    if (AudioPlatform *audio = m_plugin.get())
        audio->playBytes(bytes, mimeType, std::move(onFinished));
    else
        callLater(std::move(onFinished));
}

void LazyAudioPlatform::stop() {
    // Nothing plays before the first sound: no reason to load anything.
    if (AudioPlatform *audio = m_plugin.loaded())
        audio->stop();
}

LazySpeechPlatform::LazySpeechPlatform(const QString &folder)
    : m_plugin(folder, u"velmora_plugin_speech"_s, VELMORA_SPEECH_PLATFORM_FACTORY) {}

bool LazySpeechPlatform::isAvailable() const {
    const SpeechPlatform *speech = m_plugin.get();
    return speech && speech->isAvailable();
}

void LazySpeechPlatform::speak(const QString &text, const QString &languageTag, double rate,
                               std::function<void(bool ok)> onFinished) {
    if (SpeechPlatform *speech = m_plugin.get())
        speech->speak(text, languageTag, rate, std::move(onFinished));
    else
        callLater(std::move(onFinished), false);
}

void LazySpeechPlatform::stop() {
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

bool LazyPrintingPlatform::print(const QString &printerName, const QString &jobName,
                                 const std::function<void(QPagedPaintDevice &device)> &paint) {
    PrintingPlatform *printing = m_plugin.get();
    return printing && printing->print(printerName, jobName, paint);
}

} // namespace velmora
