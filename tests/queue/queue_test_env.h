// The services the queue page takes from the registry: the patients environment (settings, a real
// SQLite outbox and saved copy, the sync status, the API client), the queue repository, and the one
// speech service over recording audio and speech fakes; the bell rings on the same recording audio.
#pragma once

#include "core/services/arabic_tts_service.h"
#include "core/services/queue_alert_bell.h"
#include "features/queue/queue_repository.h"
#include "patients/patients_test_env.h"
#include "support/recording_platform.h"

namespace velmora::test {

// Every audio fake stays alive to the end: the bell keeps the player of the platform it last saw,
// and a new platform at a freed address would look like the old one.
inline RecordingAudio &freshAudio() {
    static std::vector<std::unique_ptr<RecordingAudio>> all;
    all.push_back(std::make_unique<RecordingAudio>());
    return *all.back();
}

struct QueueEnv {
    std::unique_ptr<PatientsEnv> env;
    RecordingAudio &audio = freshAudio();
    RecordingSpeech speech;
    PlatformServices services;
    QueueRepository *repository = nullptr;
    ArabicTtsService *tts = nullptr;

    explicit QueueEnv(const QString &apiBase = {}) {
        env = std::make_unique<PatientsEnv>(apiBase);
        services.audio = &audio;
        services.speech = &speech;
        services.connectivity = &env->connectivity;
        setPlatform(&services);
        sl().registerInstance(std::make_unique<QueueRepository>(*env->api));
        repository = &sl().get<QueueRepository>();
        // No cloud voice: every phrase goes to the recording system engine.
        auto service = std::make_unique<ArabicTtsService>(AzureSpeechSettings{},
                                                          TtsPlatform{&audio, &speech, &env->connectivity});
        service->setCacheFolder(env->dir.filePath(QStringLiteral("tts_iraqi_cache")));
        sl().registerInstance(std::move(service));
        tts = &sl().get<ArabicTtsService>();
        QueueAlertBell::setAssetRoot(env->dir.filePath(QStringLiteral("no_assets")));
    }
    ~QueueEnv() {
        env.reset(); // the registry goes first: the speech service still uses the fakes on its way out
        setPlatform(nullptr);
    }

    // The bell's sounds (the speech service plays no file without a cloud voice).
    int bells() const { return int(audio.sounds.size()); }
    QStringList spokenTexts() const {
        QStringList out;
        for (const SpokenUtterance &u : speech.spoken)
            out << u.text;
        return out;
    }
};

} // namespace velmora::test
