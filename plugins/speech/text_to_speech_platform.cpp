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
                if (!self->m_handlers.onFinished)
                    return;
                if (state == QTextToSpeech::Speaking) {
                    if (!self->m_started) {
                        self->m_started = true;
                        self->m_startWatchdog->stop();
                        if (auto started = std::exchange(self->m_handlers.onStarted, {}))
                            QMetaObject::invokeMethod(
                                self, [started = std::move(started)] { started(); }, Qt::QueuedConnection);
                    }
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

bool TextToSpeechPlatform::setLanguage(const QString &languageTag) {
    if (!isAvailable())
        return false;
    const QLocale wanted(languageTag);
    const QList<QLocale> locales = m_engine->availableLocales();
    if (locales.isEmpty()) // the engine cannot tell; it keeps its own choice
        return false;
    auto exact = std::find_if(locales.begin(), locales.end(), [&](const QLocale &l) {
        return l.language() == wanted.language() && l.territory() == wanted.territory();
    });
    if (exact != locales.end()) {
        m_engine->setLocale(*exact);
        m_haveLanguage = true;
        return true;
    }
    auto sameLanguage = std::find_if(locales.begin(), locales.end(),
                                     [&](const QLocale &l) { return l.language() == wanted.language(); });
    m_haveLanguage = sameLanguage != locales.end();
    if (m_haveLanguage)
        m_engine->setLocale(*sameLanguage);
    return false;
}

void TextToSpeechPlatform::speak(const QString &text, double rate, double volume, SpeechHandlers handlers) {
    stop();
    m_handlers = std::move(handlers);
    m_started = false;
    // A voice of another language would read the text as gibberish; the caller is told it failed.
    if (!isAvailable() || !m_haveLanguage || text.trimmed().isEmpty()) {
        finish(false);
        return;
    }
    m_engine->setRate(std::clamp(rate, -1.0, 1.0));
    m_engine->setVolume(std::clamp(volume, 0.0, 1.0));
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
    m_handlers.onStarted = {};
    // Reported from the event loop: the caller may speak again from its callback.
    if (auto done = std::exchange(m_handlers.onFinished, {}))
        QMetaObject::invokeMethod(
            this, [done = std::move(done), ok] { done(ok); }, Qt::QueuedConnection);
}

} // namespace velmora
