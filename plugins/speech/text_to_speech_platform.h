// The system speech engine through QtTextToSpeech (SAPI/WinRT on Windows, speech-dispatcher elsewhere).
// The engine lives on a thread of its own: opening it asks the speech service and waits for its
// answer without a limit (a speech-dispatcher that accepts the connection and never answers held the
// whole window), so the caller's thread waits for it only a bounded time.
#pragma once

#include "platform_services.h"
#include "velmora_plugin_export.h"

#include <QList>
#include <QLocale>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QTextToSpeech;
class QThread;
class QTimer;

namespace velmora {

class VELMORA_PLUGIN_EXPORT TextToSpeechPlatform final : public QObject, public SpeechPlatform {
    Q_OBJECT
  public:
    // How long a caller waits for the engine to open before it is reported unavailable; the opening
    // goes on, and a later call sees its outcome.
    static constexpr int kOpenWaitMs = 2000;

    explicit TextToSpeechPlatform(QObject *parent = nullptr);
    ~TextToSpeechPlatform() override;

    // False when no engine is installed, the engine failed to start or did not open in time.
    bool isAvailable() const override;
    bool setLanguage(const QString &languageTag) override;
    void speak(const QString &text, double rate, double volume, SpeechHandlers handlers) override;
    void stop() override;

  private:
    // What the engine's thread found when it opened the engine; shared with that thread.
    struct Opening {
        std::mutex mutex;
        std::condition_variable changed;
        enum class Status { notAsked, opening, ready, failed } status = Status::notAsked;
        bool waited = false; // a caller already waited for it
        QList<QLocale> locales;
        QTextToSpeech *engine = nullptr;       // used only on the engine's thread
        quint64 utterance = 0;                 // the utterance the engine's states belong to
        TextToSpeechPlatform *owner = nullptr; // cleared when the platform goes
    };

    void open();
    // Runs `work` with the engine on its thread once it is open; nothing without an engine.
    void onEngine(std::function<void(QTextToSpeech &)> work);
    void onEngineState(quint64 utterance, int state);
    void finish(bool ok);

    std::shared_ptr<Opening> m_opening = std::make_shared<Opening>();
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr; // lives on m_thread, parent of the engine
    QTimer *m_startWatchdog = nullptr;
    quint64 m_utterance = 0;
    bool m_started = false;
    bool m_haveLanguage = true; // false after a language with no voice at all was asked for
    SpeechHandlers m_handlers;
};

} // namespace velmora
