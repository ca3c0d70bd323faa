// Records what reaches the test session's null sink (velmora_out) through its monitor with parec:
// 48 kHz mono signed 16-bit samples, and a few measurements of them.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::test {

class SinkCapture {
  public:
    static constexpr int kRate = 48000;

    SinkCapture();
    ~SinkCapture();

    // True when the sound server is reachable and recording began.
    bool start();
    // Stops recording and keeps what was captured.
    void stop();
    QString errorText() const { return m_error; }

    const std::vector<std::int16_t> &samples() const { return m_samples; }
    // Index of the first sample whose magnitude exceeds `threshold`, from `from` on.
    std::optional<std::size_t> firstAudible(int threshold, std::size_t from = 0) const;
    // Index just past the last sample above `threshold` before a silence of `gapMs` (or the end).
    std::size_t audibleEnd(std::size_t from, int threshold, int gapMs) const;
    // Sign changes in [from, from + count), ignoring samples within ±deadBand of zero.
    int zeroCrossings(std::size_t from, std::size_t count, int deadBand = 0) const;
    // Frequency estimate from the zero crossings of a window.
    double frequencyHz(std::size_t from, std::size_t count) const;
    static std::size_t msToSamples(double ms) { return std::size_t(ms * kRate / 1000.0); }

    // The capture's clock, in milliseconds since start(), and the moment sample `index` reached the
    // sink on that clock. The null sink runs in real time, so the earliest delivery seen fixes when
    // the first sample was recorded; the recorder's own delay stays in, alike for every moment.
    double nowMs() const { return m_clock.nsecsElapsed() / 1e6; }
    double sampleMs(std::size_t index) const { return m_firstSampleMs + index * 1000.0 / kRate; }

  private:
    void drain();

    QProcess m_parec;
    QByteArray m_raw;
    std::vector<std::int16_t> m_samples;
    QString m_error;
    QElapsedTimer m_clock;
    double m_firstSampleMs = 0;
};

} // namespace velmora::test
