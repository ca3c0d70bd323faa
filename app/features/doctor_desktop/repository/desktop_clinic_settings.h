// What the clinic page shows and how it reads and writes it: the weekly schedule read tolerantly from
// the doctor's profile, the derived figures, the save body and the reception switch. The page keeps
// only its widgets, its guard and the rendering.
#pragma once

#include "core/utils/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

namespace velmora {

class DoctorRepository;
struct DoctorProfileData;
struct TaskFailure;

struct ClinicDay {
    QString key; // "sat" … "fri"
    bool enabled = true;
    QTime start{9, 0};
    QTime end{17, 0};
    bool operator==(const ClinicDay &) const = default;
};

struct DesktopClinicState {
    bool available = true;
    QString address = QStringLiteral("—");
    QString phone = QStringLiteral("—");
    int appointmentDuration = 15;
    QList<ClinicDay> days; // Saturday to Friday
    bool operator==(const DesktopClinicState &) const = default;
};

struct DesktopClinicLoad {
    std::optional<DesktopClinicState> state;
    std::optional<QString> error; // set: no state
};

struct DesktopClinicToggle {
    bool available = false;       // what the switch shows now
    std::optional<QString> error; // the whole red message, when the toggle failed
};

class DesktopClinicSettings {
  public:
    explicit DesktopClinicSettings(DoctorRepository &repository) : m_repository(repository) {}

    static const QStringList &dayKeys();
    static const QStringList &dayNames();
    static const QList<int> &durationChoices();

    // A day's "start" or "end" as sent (absent when missing or null), clamped into a valid time.
    static QTime readTime(const std::optional<QString> &text, bool isStart);
    // The seven days from the profile's schedule; a day without an object is enabled except Friday.
    static QList<ClinicDay> daysFromSchedule(const std::optional<Json> &workingHours);
    static DesktopClinicState stateFromProfile(const DoctorProfileData &profile);
    static QList<ClinicDay> defaultDays();

    static int workingDays(const QList<ClinicDay> &days);
    static int weeklyMinutes(const QList<ClinicDay> &days);
    static QString weeklyHoursLabel(int weeklyMinutes);
    static QString timeText(QTime time);
    // Every day, in order, with its flag and its two times as HH:MM.
    static Json scheduleJson(const QList<ClinicDay> &days);
    // The failure as shown after a fixed prefix: the server's words for a server call, else its text.
    static QString failureText(const TaskFailure &failure);

    // None of these throws.
    QCoro::Task<DesktopClinicLoad> load();
    // Absent on success; the whole red message otherwise.
    QCoro::Task<std::optional<QString>> save(int appointmentDuration, QList<ClinicDay> days);
    // `wanted` is the switch's new value; `previous` comes back on failure.
    QCoro::Task<DesktopClinicToggle> toggle(bool wanted, bool previous);

  private:
    DoctorRepository &m_repository;
};

} // namespace velmora
