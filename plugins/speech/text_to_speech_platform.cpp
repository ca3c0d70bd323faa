#include "text_to_speech_platform.h"

#include <QLocale>
#include <QTextToSpeech>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {
// An utterance the engine has not begun within this time is reported as failed, so that the caller
// is never left waiting.
constexpr int kStartLimitMs = 5000;
} // namespace

TextToSpeechPlatform::TextToSpeechPlatform(QObject *parent) : QObject(parent) {
    m_startWatchdog = new QTimer(this);
    m_startWatchdog->setSingleShot(true);
    connect(m_startWatchdog, &QTimer::timeout, this, [this] {
        if (!m_started)
            finish(false);
    });
}

TextToSpeechPlatform::~TextToSpeechPlatform() {
    if (m_engine)
        m_engine->stop();
}

// Created on first use: opening the engine is slow and most sessions never need it.
QTextToSpeech *TextToSpeechPlatform::engine() const {
    if (!m_engineTried) {
        m_engineTried = true;
        if (!QTextToSpeech::availableEngines().isEmpty()) {
            auto *self = const_cast<TextToSpeechPlatform *>(this);
            m_engine = new QTextToSpeech(self);
            connect(m_engine, &QTextToSpeech::stateChanged, self, [self](QTextToSpeech::State state) {
                if (!self->m_onFinished)
                    return;
                if (state == QTextToSpeech::Speaking) {
                    self->m_started = true;
                    self->m_startWatchdog->stop();
                } else if (state == QTextToSpeech::Error) {
                    self->finish(false);
                } else if (state == QTextToSpeech::Ready && self->m_started) {
                    self->finish(true);
                }
            });
        }
    }
    return m_engine;
}

bool TextToSpeechPlatform::isAvailable() const {
    QTextToSpeech *e = engine();
    return e && e->state() != QTextToSpeech::Error;
}

void TextToSpeechPlatform::speak(const QString &text, const QString &languageTag, double rate,
                                 std::function<void(bool ok)> onFinished) {
    stop();
    m_onFinished = std::move(onFinished);
    m_started = false;
    if (!isAvailable() || text.trimmed().isEmpty()) {
        finish(false);
        return;
    }
    const QLocale wanted(languageTag);
    const QList<QLocale> locales = m_engine->availableLocales();
    if (!locales.isEmpty()) {
        auto exact = std::find(locales.begin(), locales.end(), wanted);
        auto sameLanguage = std::find_if(locales.begin(), locales.end(),
                                         [&](const QLocale &l) { return l.language() == wanted.language(); });
        if (exact != locales.end())
            m_engine->setLocale(*exact);
        else if (sameLanguage != locales.end())
            m_engine->setLocale(*sameLanguage);
        else {
            // A voice of another language would read the text as gibberish; let the caller know.
            finish(false);
            return;
        }
    }
    // The interface's 1.0 is normal speed; the engine's scale is -1 … 1 around 0.
    m_engine->setRate(std::clamp(rate - 1.0, -1.0, 1.0));
    m_engine->setVolume(1.0);
    m_startWatchdog->start(kStartLimitMs);
    m_engine->say(text);
}

void TextToSpeechPlatform::stop() {
    if (m_engine && m_engine->state() == QTextToSpeech::Speaking)
        m_engine->stop();
    finish(false);
}

void TextToSpeechPlatform::finish(bool ok) {
    m_startWatchdog->stop();
    m_started = false;
    // Reported from the event loop: the caller may speak again from its callback.
    if (auto done = std::exchange(m_onFinished, {}))
        QMetaObject::invokeMethod(
            this, [done = std::move(done), ok] { done(ok); }, Qt::QueuedConnection);
}

} // namespace velmora
