// The system speech engine through QtTextToSpeech (SAPI/WinRT on Windows, speech-dispatcher elsewhere).
#pragma once

#include "platform_services.h"
#include "velmora_plugin_export.h"

#include <QObject>

class QTextToSpeech;
class QTimer;

namespace velmora {

class VELMORA_PLUGIN_EXPORT TextToSpeechPlatform final : public QObject, public SpeechPlatform {
    Q_OBJECT
  public:
    explicit TextToSpeechPlatform(QObject *parent = nullptr);
    ~TextToSpeechPlatform() override;

    // False when no engine is installed or the engine failed to start.
    bool isAvailable() const override;
    bool setLanguage(const QString &languageTag) override;
    void speak(const QString &text, double rate, double volume, SpeechHandlers handlers) override;
    void stop() override;

  private:
    QTextToSpeech *engine() const;
    void finish(bool ok);

    mutable QTextToSpeech *m_engine = nullptr;
    mutable bool m_engineTried = false;
    QTimer *m_startWatchdog = nullptr;
    bool m_started = false;
    bool m_haveLanguage = true; // false after a language with no voice at all was asked for
    SpeechHandlers m_handlers;
};

} // namespace velmora
