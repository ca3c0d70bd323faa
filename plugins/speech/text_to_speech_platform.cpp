#include "text_to_speech_platform.h"

#include <QDebug>
#include <QPointer>
#include <QTextToSpeech>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace velmora {

namespace {
// An utterance the engine has not begun within this time is reported as failed, so that the caller
// is never left waiting.
constexpr int kStartLimitMs = 5000;
// How long closing waits for the engine's thread; one stuck inside the engine is left to the
// process's end rather than holding it.
constexpr unsigned long kJoinMs = 1000;
} // namespace

TextToSpeechPlatform::TextToSpeechPlatform(QObject *parent) : QObject(parent) {
    m_startWatchdog = new QTimer(this);
    m_startWatchdog->setSingleShot(true);
    connect(m_startWatchdog, &QTimer::timeout, this, [this] {
        if (!m_started)
            finish(false);
    });
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("speech engine"));
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
}

TextToSpeechPlatform::~TextToSpeechPlatform() {
    {
        std::lock_guard lock(m_opening->mutex);
        m_opening->owner = nullptr;
    }
    if (!m_thread->isRunning()) {
        delete m_worker;
        delete m_thread;
        return;
    }
    onEngine([](QTextToSpeech &engine) { engine.stop(); });
    m_worker->deleteLater(); // with the engine, on its own thread
    m_thread->quit();
    if (m_thread->wait(kJoinMs)) {
        delete m_thread;
        return;
    }
    qWarning() << "TextToSpeechPlatform: the speech engine did not close; it is left to the process's end";
}

// Created on first use: opening the engine is slow and most sessions never need it.
void TextToSpeechPlatform::open() {
    {
        std::lock_guard lock(m_opening->mutex);
        if (m_opening->status != Opening::Status::notAsked)
            return;
        m_opening->status = Opening::Status::opening;
        m_opening->owner = this;
    }
    m_thread->start();
    const std::shared_ptr<Opening> opening = m_opening;
    QObject *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [opening, worker] {
            QTextToSpeech *engine = nullptr;
            QList<QLocale> locales;
            if (!QTextToSpeech::availableEngines().isEmpty()) {
                engine = new QTextToSpeech(worker); // may wait for the speech service without a limit
                if (engine->state() == QTextToSpeech::Error) {
                    delete engine;
                    engine = nullptr;
                } else {
                    locales = engine->availableLocales();
                }
            }
            if (engine) {
                QObject::connect(engine, &QTextToSpeech::stateChanged, worker,
                                 [opening](QTextToSpeech::State state) {
                                     std::lock_guard lock(opening->mutex);
                                     if (!opening->owner)
                                         return;
                                     const quint64 utterance = opening->utterance;
                                     QPointer<TextToSpeechPlatform> owner = opening->owner;
                                     QMetaObject::invokeMethod(
                                         opening->owner,
                                         [owner, utterance, state] {
                                             if (owner)
                                                 owner->onEngineState(utterance, int(state));
                                         },
                                         Qt::QueuedConnection);
                                 });
            }
            std::lock_guard lock(opening->mutex);
            opening->engine = engine;
            opening->locales = locales;
            opening->status = engine ? Opening::Status::ready : Opening::Status::failed;
            opening->changed.notify_all();
        },
        Qt::QueuedConnection);
}

bool TextToSpeechPlatform::isAvailable() const {
    const_cast<TextToSpeechPlatform *>(this)->open();
    std::unique_lock lock(m_opening->mutex);
    const auto settled = [this] {
        return m_opening->status == Opening::Status::ready || m_opening->status == Opening::Status::failed;
    };
    // Only the first caller waits: an engine that never opens costs the window one bounded pause.
    if (!settled() && !m_opening->waited) {
        m_opening->waited = true;
        if (!m_opening->changed.wait_for(lock, std::chrono::milliseconds(kOpenWaitMs), settled))
            qDebug() << "TextToSpeechPlatform: the speech engine did not open within" << kOpenWaitMs << "ms";
    }
    return m_opening->status == Opening::Status::ready;
}

bool TextToSpeechPlatform::setLanguage(const QString &languageTag) {
    if (!isAvailable())
        return false;
    QList<QLocale> locales;
    {
        std::lock_guard lock(m_opening->mutex);
        locales = m_opening->locales;
    }
    if (locales.isEmpty()) // the engine cannot tell; it keeps its own choice
        return false;
    const QLocale wanted(languageTag);
    auto choose = [this](const QLocale &locale) {
        onEngine([locale](QTextToSpeech &engine) { engine.setLocale(locale); });
    };
    auto exact = std::find_if(locales.begin(), locales.end(), [&](const QLocale &l) {
        return l.language() == wanted.language() && l.territory() == wanted.territory();
    });
    if (exact != locales.end()) {
        choose(*exact);
        m_haveLanguage = true;
        return true;
    }
    auto sameLanguage = std::find_if(locales.begin(), locales.end(),
                                     [&](const QLocale &l) { return l.language() == wanted.language(); });
    m_haveLanguage = sameLanguage != locales.end();
    if (m_haveLanguage)
        choose(*sameLanguage);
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
    const quint64 utterance = ++m_utterance;
    m_startWatchdog->start(kStartLimitMs);
    onEngine([opening = m_opening, utterance, text, rate, volume](QTextToSpeech &engine) {
        {
            std::lock_guard lock(opening->mutex);
            opening->utterance = utterance;
        }
        engine.setRate(std::clamp(rate, -1.0, 1.0));
        engine.setVolume(std::clamp(volume, 0.0, 1.0));
        engine.say(text);
    });
}

void TextToSpeechPlatform::stop() {
    bool ready = false;
    {
        std::lock_guard lock(m_opening->mutex);
        ready = m_opening->status == Opening::Status::ready;
    }
    if (ready) {
        onEngine([](QTextToSpeech &engine) {
            if (engine.state() == QTextToSpeech::Speaking)
                engine.stop();
        });
    }
    finish(false);
}

// Outside the lock: the engine may report a state at once, and its state handler takes the lock.
void TextToSpeechPlatform::onEngine(std::function<void(QTextToSpeech &)> work) {
    QMetaObject::invokeMethod(
        m_worker,
        [opening = m_opening, work = std::move(work)] {
            QTextToSpeech *engine = nullptr;
            {
                std::lock_guard lock(opening->mutex);
                engine = opening->engine;
            }
            if (engine)
                work(*engine);
        },
        Qt::QueuedConnection);
}

void TextToSpeechPlatform::onEngineState(quint64 utterance, int state) {
    // A state of an earlier utterance (one stopped before this one began) is not this one's.
    if (utterance != m_utterance || !m_handlers.onFinished)
        return;
    switch (QTextToSpeech::State(state)) {
    case QTextToSpeech::Speaking:
        if (!m_started) {
            m_started = true;
            m_startWatchdog->stop();
            if (auto started = std::exchange(m_handlers.onStarted, {}))
                QMetaObject::invokeMethod(
                    this, [started = std::move(started)] { started(); }, Qt::QueuedConnection);
        }
        break;
    case QTextToSpeech::Error:
        finish(false);
        break;
    case QTextToSpeech::Ready:
        if (m_started)
            finish(true);
        break;
    default:
        break;
    }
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
