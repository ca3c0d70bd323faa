// Fakes of the audio and speech platforms that record what the module asked for and report start
// and end from the event loop, as the real plug-ins do. A test chooses how each sound behaves.
#pragma once

#include "platform/platform_services.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::test {

struct RecordedSound {
    int player = 0;   // index of the player in creation order
    QString path;     // empty for bytes
    QByteArray bytes; // the file's content at play time, or the bytes given
    QString mimeType; // for bytes
    bool started = false;
    std::optional<PlaybackEnd> end;
};

struct SoundBehaviour {
    int startAfterMs = 5; // -1: never starts
    int durationMs = 20;  // after the start; -1: never ends
    bool fail = false;    // reports `failed` instead of starting
};

class RecordingAudio;

class RecordingPlayer final : public QObject, public AudioPlayer {
    Q_OBJECT
  public:
    RecordingPlayer(RecordingAudio &owner, int index) : m_owner(owner), m_index(index) {}
    void playFile(const QString &path, PlaybackHandlers handlers) override;
    void playBytes(const QByteArray &bytes, const QString &mimeType, PlaybackHandlers handlers) override;
    void stop() override;

  private:
    void start(RecordedSound sound, PlaybackHandlers handlers);
    void finish(PlaybackEnd how);

    RecordingAudio &m_owner;
    int m_index;
    int m_session = 0;
    int m_current = -1; // index into the owner's sounds
    PlaybackHandlers m_handlers;
};

class RecordingAudio final : public AudioPlatform {
  public:
    // Default: files that are missing or are neither MP3 nor WAV fail, like a real decoder.
    std::function<SoundBehaviour(const RecordedSound &)> behaviour;
    std::vector<RecordedSound> sounds;
    int stops = 0;

    AudioPlayer *createPlayer() override;
    int playerCount() const { return int(m_players.size()); }
    std::vector<RecordedSound> soundsOf(int player) const;

    static bool looksPlayable(const QByteArray &bytes);

  private:
    std::vector<std::unique_ptr<RecordingPlayer>> m_players;
};

struct SpokenUtterance {
    QString text;
    double rate = 0;
    double volume = 0;
    QString language; // the last tag passed to setLanguage
};

class RecordingSpeech final : public QObject, public SpeechPlatform {
    Q_OBJECT
  public:
    bool available = true;
    QSet<QString> exactLanguages{QStringLiteral("ar-SA")}; // like Windows without an Iraqi voice
    SoundBehaviour behave;
    QStringList languageCalls;
    std::vector<SpokenUtterance> spoken;
    int stops = 0;

    bool isAvailable() const override { return available; }
    bool setLanguage(const QString &languageTag) override;
    void speak(const QString &text, double rate, double volume, SpeechHandlers handlers) override;
    void stop() override;

  private:
    void finish(bool ok);
    int m_session = 0;
    QString m_language;
    SpeechHandlers m_handlers;
};

} // namespace velmora::test
