/*
 * Records each sound or utterance at the moment it is requested, then acts out its start and end
 * with single-shot timers. Both play methods build a record and hand it to start(), which stops
 * the previous sound, picks a behaviour, stores the record in the owner's list and arms the
 * timers; finish() closes it. Speech follows the same path with a plain success flag. A session
 * number ties each timer to its request, so timers left from an earlier one do nothing.
 */
#include "recording_platform.h"

#include <QFile>
#include <QTimer>

namespace velmora::test {

bool RecordingAudio::looksPlayable(const QByteArray &bytes) {
    if (bytes.startsWith("ID3") || bytes.startsWith("RIFF"))
        return true;
    // An MPEG frame without a tag begins with eleven set bits: FF FB passes because FB & E0 is E0,
    // while FF 1F does not. Empty data fails.
    return bytes.size() >= 2 && quint8(bytes[0]) == 0xFF && (quint8(bytes[1]) & 0xE0) == 0xE0;
}

AudioPlayer *RecordingAudio::createPlayer() {
    // The index is the count before insertion, so the first player is 0. The owner keeps the
    // player, and its address stays valid when the vector grows.
    m_players.push_back(std::make_unique<RecordingPlayer>(*this, int(m_players.size())));
    return m_players.back().get();
}

std::vector<RecordedSound> RecordingAudio::soundsOf(int player) const {
    std::vector<RecordedSound> out;
    for (const RecordedSound &s : sounds)
        if (s.player == player)
            out.push_back(s);
    return out;
}

void RecordingPlayer::playFile(const QString &path, PlaybackHandlers handlers) {
    RecordedSound sound;
    sound.path = path;
    QFile file(path);
    // A file that cannot be opened leaves the bytes empty, which the default behaviour turns into
    // a failure.
    if (file.open(QIODevice::ReadOnly))
        sound.bytes = file.readAll();
    start(std::move(sound), std::move(handlers));
}

void RecordingPlayer::playBytes(const QByteArray &bytes, const QString &mimeType, PlaybackHandlers handlers) {
    RecordedSound sound;
    sound.bytes = bytes;
    sound.mimeType = mimeType;
    start(std::move(sound), std::move(handlers));
}

void RecordingPlayer::stop() {
    ++m_owner.stops;
    finish(PlaybackEnd::stopped);
}

void RecordingPlayer::start(RecordedSound sound, PlaybackHandlers handlers) {
    // This must come before m_current and m_handlers change, or the new sound would be marked
    // stopped and its handlers used up.
    finish(PlaybackEnd::stopped);
    sound.player = m_index;
    SoundBehaviour b;
    if (m_owner.behaviour)
        b = m_owner.behaviour(sound);
    else
        b.fail = !RecordingAudio::looksPlayable(sound.bytes);
    m_owner.sounds.push_back(sound);
    // An index is kept because players share the list and an append may move its elements. The
    // list must therefore not be shortened while a player may still use its index.
    m_current = int(m_owner.sounds.size()) - 1;
    m_handlers = std::move(handlers);
    // If this gives session 2, a later stop() raises it to 3 and the pending timer holding 2
    // returns without effect.
    const int session = ++m_session;
    if (b.fail) {
        // A failing sound still reports when its start delay is negative; the delay is then taken
        // as 0.
        QTimer::singleShot(b.startAfterMs < 0 ? 0 : b.startAfterMs, this, [this, session] {
            if (session == m_session)
                finish(PlaybackEnd::failed);
        });
        return;
    }
    if (b.startAfterMs < 0)
        return;
    QTimer::singleShot(b.startAfterMs, this, [this, session, b] {
        if (session != m_session)
            return;
        m_owner.sounds[size_t(m_current)].started = true;
        // The handler is emptied before the call, so it runs once and may itself stop or replace
        // the sound.
        if (auto started = std::exchange(m_handlers.onStarted, {}))
            started();
        if (b.durationMs < 0)
            return;
        // The duration counts from the start, so the defaults end a sound about 5 + 20 = 25 ms
        // after the request.
        QTimer::singleShot(b.durationMs, this, [this, session] {
            if (session == m_session)
                finish(PlaybackEnd::ended);
        });
    });
}

// Repeated calls are harmless: the first recorded end is kept and the finish handler has already
// been taken.
void RecordingPlayer::finish(PlaybackEnd how) {
    ++m_session;
    if (m_current >= 0 && !m_owner.sounds[size_t(m_current)].end)
        m_owner.sounds[size_t(m_current)].end = how;
    m_handlers.onStarted = {};
    // Posting the handler means it never runs inside stop() or a play call. It is dropped if the
    // player is destroyed first.
    if (auto done = std::exchange(m_handlers.onFinished, {}))
        QTimer::singleShot(0, this, [done = std::move(done), how] { done(how); });
}

bool RecordingSpeech::setLanguage(const QString &languageTag) {
    languageCalls << languageTag;
    // The tag is kept even when the result is false, so the next utterance is recorded with it.
    m_language = languageTag;
    return exactLanguages.contains(languageTag);
}

void RecordingSpeech::speak(const QString &text, double rate, double volume, SpeechHandlers handlers) {
    finish(false);
    spoken.push_back({text, rate, volume, m_language});
    m_handlers = std::move(handlers);
    const int session = ++m_session;
    if (!available || behave.fail) {
        QTimer::singleShot(0, this, [this, session] {
            if (session == m_session)
                finish(false);
        });
        return;
    }
    if (behave.startAfterMs < 0)
        return;
    QTimer::singleShot(behave.startAfterMs, this, [this, session] {
        if (session != m_session)
            return;
        if (auto started = std::exchange(m_handlers.onStarted, {}))
            started();
        // The duration is read when speech starts, not when it was requested, unlike the player,
        // which works on a copy of its behaviour.
        if (behave.durationMs < 0)
            return;
        QTimer::singleShot(behave.durationMs, this, [this, session] {
            if (session == m_session)
                finish(true);
        });
    });
}

void RecordingSpeech::stop() {
    ++stops;
    finish(false);
}

void RecordingSpeech::finish(bool ok) {
    ++m_session;
    m_handlers.onStarted = {};
    if (auto done = std::exchange(m_handlers.onFinished, {}))
        QTimer::singleShot(0, this, [done = std::move(done), ok] { done(ok); });
}

} // namespace velmora::test
