// The two-tone bell rung before a queue call. A shipped sound when there is one, otherwise (and when
// that fails) a bell synthesised in memory, so that the bell always sounds.
#pragma once

#include "platform/platform_services.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>

namespace velmora {

class QueueAlertBell {
  public:
    QueueAlertBell() = delete;

    static constexpr std::chrono::milliseconds kPlayLimit{8000};
    static constexpr std::chrono::milliseconds kFallbackLimit{3000};
    static constexpr int kSampleRate = 22050;
    static constexpr int kSampleCount = 4851; // 0.22 s

    // Rings once and returns when the bell has ended (or its limit passed). Never fails.
    static QCoro::Task<void> play();
    // The synthesised bell: a 9,746-byte mono 16-bit PCM WAV file. Pure.
    static QByteArray _buildWavBell();
    // True when the asset can be loaded (key like "assets/sounds/queue_bell.mp3").
    static QCoro::Task<bool> _assetExists(QString key);

    // Where asset keys are looked up: the module's resources (":/") unless a test points elsewhere.
    static void setAssetRoot(const QString &root);
    static QString assetRoot();
    // Tests shorten the two waits.
    static void setLimits(std::chrono::milliseconds play, std::chrono::milliseconds fallback);
};

} // namespace velmora
