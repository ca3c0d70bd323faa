/*
 * Records what reaches the sink by running parec on its monitor and measures the samples
 * afterwards. Between start() and stop() the test must keep the event loop running so that drain()
 * can gather raw bytes. stop() then decodes them into samples, which the measuring methods read,
 * so these have nothing of a recording before that. Positions are sample indexes, not times.
 */
#include "sink_capture.h"

#include <QtEndian>

#include <algorithm>
#include <cstdlib>

namespace velmora::test {

SinkCapture::SinkCapture() {
    QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, [this] { drain(); });
}

SinkCapture::~SinkCapture() {
    if (m_parec.state() != QProcess::NotRunning) {
        m_parec.kill();
        m_parec.waitForFinished(2000);
    }
}

bool SinkCapture::start() {
    m_raw.clear();
    m_samples.clear();
    m_clock.start();
    // Larger than any real time, so the first estimate in drain() replaces it.
    m_firstSampleMs = 1e300;
    m_parec.start(QStringLiteral("parec"),
                  {QStringLiteral("-d"), QStringLiteral("velmora_out.monitor"), QStringLiteral("--raw"),
                   QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                   QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
    if (!m_parec.waitForStarted(5000)) {
        m_error = QStringLiteral("parec did not start: ") + m_parec.errorString();
        return false;
    }
    // A recording stream that failed to connect ends at once.
    if (m_parec.waitForFinished(300)) {
        m_error = QStringLiteral("parec ended: ") + QString::fromLocal8Bit(m_parec.readAllStandardError());
        return false;
    }
    return true;
}

void SinkCapture::drain() {
    m_raw += m_parec.readAllStandardOutput();
    // Now minus the length of all audio so far estimates when the first sample was taken. With
    // 9600 bytes, 4800 samples or 100 ms, at 350 ms the result is 250. Late delivery can only push
    // the estimate up, so the smallest is kept.
    if (!m_raw.isEmpty())
        m_firstSampleMs = std::min(m_firstSampleMs, nowMs() - (m_raw.size() / 2) * 1000.0 / kRate);
}

void SinkCapture::stop() {
    if (m_parec.state() != QProcess::NotRunning) {
        m_parec.terminate();
        if (!m_parec.waitForFinished(3000)) {
            m_parec.kill();
            m_parec.waitForFinished(2000);
        }
    }
    // Picks up output still buffered when the process ended, before the sample count is fixed.
    drain();
    // An odd last byte is half a sample and is dropped: 9601 bytes give 4800 samples.
    m_samples.resize(std::size_t(m_raw.size() / 2));
    for (std::size_t i = 0; i < m_samples.size(); ++i)
        m_samples[i] = qFromLittleEndian<qint16>(m_raw.constData() + 2 * i);
}

std::optional<std::size_t> SinkCapture::firstAudible(int threshold, std::size_t from) const {
    for (std::size_t i = from; i < m_samples.size(); ++i)
        if (std::abs(int(m_samples[i])) > threshold)
            return i;
    return std::nullopt;
}

// Returns one past the last loud sample. Quiet stretches up to the gap are bridged, since a wave
// falls below the threshold at each zero crossing; 50 ms allows 2400 samples. If nothing is loud,
// the result is from + 1.
std::size_t SinkCapture::audibleEnd(std::size_t from, int threshold, int gapMs) const {
    const std::size_t gap = msToSamples(gapMs);
    std::size_t last = from;
    for (std::size_t i = from; i < m_samples.size(); ++i) {
        if (std::abs(int(m_samples[i])) > threshold)
            last = i;
        else if (i - last > gap)
            break;
    }
    return last + 1;
}

int SinkCapture::zeroCrossings(std::size_t from, std::size_t count, int deadBand) const {
    int crossings = 0;
    int sign = 0;
    const std::size_t end = std::min(m_samples.size(), from + count);
    for (std::size_t i = from; i < end; ++i) {
        const int v = m_samples[i];
        // Samples in the dead band leave the last sign alone, so 5, 0, -5 with a band of 0 counts
        // as one crossing.
        if (std::abs(v) <= deadBand)
            continue;
        const int s = v > 0 ? 1 : -1;
        if (sign != 0 && s != sign)
            ++crossings;
        sign = s;
    }
    return crossings;
}

double SinkCapture::frequencyHz(std::size_t from, std::size_t count) const {
    // A cycle has two crossings: 79 in 60 ms give 39.5 cycles, about 658 Hz. The window must be
    // non-empty and lie within the recording, because the full count is the divisor even when
    // fewer samples exist.
    return zeroCrossings(from, count) / 2.0 / (double(count) / kRate);
}

} // namespace velmora::test
