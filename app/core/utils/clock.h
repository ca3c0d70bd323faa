// Injectable time source: tests move it; production reads the system clock.
#pragma once

#include <QDateTime>

namespace velmora {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }

    static Clock &instance();
    // Tests install their own; nullptr restores the system clock. Not owned.
    static void setInstance(Clock *clock);
};

// Local time as ISO-8601 without a zone, with milliseconds and, when not zero, microseconds.
// `micros` is the sub-millisecond part (0..999).
QString localTimestampText(const QDateTime &local, int micros = 0);
QString nowLocalTimestampText();

} // namespace velmora
