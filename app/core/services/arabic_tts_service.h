// Arabic speech in the Iraqi dialect: the phrase cache, the cloud neural voice and the system engine,
// with the text rewritten for the ear (titles expanded, numbers in words).
#pragma once

#include "platform/platform_services.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velmora {

enum class IraqiVoice { ranaFemale, basselMale };

// "ar-IQ-RanaNeural" / "ar-IQ-BasselNeural".
QString iraqiVoiceName(IraqiVoice voice);

// Where and how the cloud voice is reached. Configured only with a key, a region of lower-case
// letters and digits, and an address that is https (or http on a loopback host).
struct AzureSpeechSettings {
    static constexpr std::chrono::milliseconds kTimeLimit{15000};

    QString key;
    QString region;
    QString endpoint; // empty: the region's public endpoint
    std::chrono::milliseconds timeLimit = kTimeLimit;

    static AzureSpeechSettings fromBuild();
    // The address to POST to, or absent when the cloud voice is not (validly) configured.
    std::optional<QUrl> endpointUrl() const;
    bool configured() const { return endpointUrl().has_value(); }
};

struct TtsPlatform {
    AudioPlatform *audio = nullptr;
    SpeechPlatform *speech = nullptr;
    ConnectivityPlatform *connectivity = nullptr;
    static TtsPlatform fromPlatform();
};

class ArabicTtsService : public QObject {
    Q_OBJECT
  public:
    static constexpr double kDefaultSpeed = 0.82;
    static constexpr double kWelcomeSpeed = 0.8;
    // A sound that has not started within this time counts as not playable (no device, a stuck
    // backend); the same bound as the bell's wait.
    static constexpr std::chrono::milliseconds kStartLimit{8000};

    // Build settings and the process's platform services.
    ArabicTtsService();
    ArabicTtsService(AzureSpeechSettings cloud, TtsPlatform platform, QObject *parent = nullptr);
    ~ArabicTtsService() override;

    // The process-wide instance (held by the service registry).
    static ArabicTtsService &instance();

    // Result: true when sound was started. Never throws.
    QCoro::Task<bool> speak(QString text, double speed = kDefaultSpeed);
    QCoro::Task<bool> speakPatientQueue(QString name, int number);
    QCoro::Task<bool> speakDoctorWelcome(QString doctorName, QString clinicName = {}, bool isFemale = false,
                                         std::optional<int> queueNumber = std::nullopt);
    void stop();
    // One slot for the whole program: the callback runs when a phrase has played to its end.
    void onComplete(std::function<void()> callback);

    bool soundPlaying() const { return m_soundPlaying; }
    bool systemSpeechRunning() const { return m_systemSpeechRunning; }
    IraqiVoice voice() const { return m_voice; }
    void setVoice(IraqiVoice voice) { m_voice = voice; }

    // Tests replace these.
    void setCloudSettings(AzureSpeechSettings cloud) { m_cloud = std::move(cloud); }
    const AzureSpeechSettings &cloudSettings() const { return m_cloud; }
    void setPlatform(TtsPlatform platform);
    void setCacheFolder(QString folder) { m_cacheFolder = std::move(folder); }
    QString cacheFolder() const { return m_cacheFolder; }

    // Text for the ear and its pieces; pure.
    static QString prepareIraqiText(const QString &text);
    static QString _numberToIraqiWords(std::int64_t n);
    static QString _buildIraqiSsml(const QString &text, const QString &voiceName, double speed);
    static QString _speedToSsmlRate(double speed);
    static QString _xmlEscape(const QString &text);
    static QString queueCallText(const QString &name, int number);
    static QString doctorWelcomeText(const QString &doctorName, const QString &clinicName, bool isFemale,
                                     std::optional<int> queueNumber);
    // "<md5>.mp3" of the phrase for a voice.
    static QString cacheFileName(const QString &voiceName, const QString &preparedText);
    // The system engine's rate (-1 … 1) for a speed.
    static double systemEngineRate(double speed);
    // A body worth keeping: MP3 frames (frame sync) or an ID3 tag first.
    static bool looksLikeMp3(const QByteArray &bytes);

  private:
    enum class PlayResult { started, failed, notStarted, stale };

    QCoro::Task<PlayResult> _playFile(QString path, std::uint64_t generation);
    QCoro::Task<std::optional<QString>> _downloadAzure(QString text, QString voiceName, double speed,
                                                       std::optional<QString> cacheFile);
    QCoro::Task<bool> _speakWindowsFallback(QString text, double speed, std::uint64_t generation);
    bool _isOnline() const;
    // The cache folder when it can be used (created owner-only; on Unix owned by this user).
    std::optional<QString> _cacheFolderReady() const;
    AudioPlayer *player();
    void clearFlags();

    AzureSpeechSettings m_cloud;
    TtsPlatform m_platform;
    QString m_cacheFolder;
    AudioPlayer *m_player = nullptr; // owned by the audio platform; created on first playback
    std::unique_ptr<QNetworkAccessManager> m_nam;
    IraqiVoice m_voice = IraqiVoice::ranaFemale;
    bool m_soundPlaying = false;
    bool m_systemSpeechRunning = false;
    std::function<void()> m_onComplete;
    std::uint64_t m_generation = 0;  // every speak and stop takes a new one
    std::uint64_t m_soundSerial = 0; // tells the current sound's notices from late ones
};

} // namespace velmora
