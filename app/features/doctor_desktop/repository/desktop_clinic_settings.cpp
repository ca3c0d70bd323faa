/*
 * Turns the doctor's profile into the state of the clinic page and the edited week back into the
 * JSON that is saved. Reading goes through daysFromSchedule and readTime, which put a default in
 * place of a missing or malformed value instead of failing; scheduleJson writes the same keys and
 * a time format those readers accept. The coroutines wrap each repository call in attempt and
 * return failures as message text in their results. The object holds only a reference to the
 * repository, which must outlive it and its running tasks.
 */
#include "desktop_clinic_settings.h"

#include "core/network/server_error_messages.h"
#include "core/utils/async.h"
#include "features/doctors/doctor_repository.h"

#include <algorithm>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

// daysFromSchedule builds the week in this order, and dayNames runs parallel to it by index, so
// the two lists must change together.
const QStringList &DesktopClinicSettings::dayKeys() {
    static const QStringList keys{u"sat"_s, u"sun"_s, u"mon"_s, u"tue"_s, u"wed"_s, u"thu"_s, u"fri"_s};
    return keys;
}

const QStringList &DesktopClinicSettings::dayNames() {
    static const QStringList names{u"السبت"_s,    u"الأحد"_s,  u"الإثنين"_s, u"الثلاثاء"_s,
                                   u"الأربعاء"_s, u"الخميس"_s, u"الجمعة"_s};
    return names;
}

const QList<int> &DesktopClinicSettings::durationChoices() {
    static const QList<int> choices{5, 10, 15, 20, 30, 45, 60};
    return choices;
}

// Hour and minute fall back separately: "x:30" as a start gives 09:30, "8" gives 08:00, and in
// "08:30:15" the third part is ignored.
QTime DesktopClinicSettings::readTime(const std::optional<QString> &text, bool isStart) {
    const int defaultHour = isStart ? 9 : 17;
    if (!text || text->isEmpty())
        return QTime(defaultHour, 0);
    const QStringList parts = text->split(u':');
    bool ok = false;
    int hour = parts.value(0).toInt(&ok);
    if (!ok)
        hour = defaultHour;
    int minute = 0;
    if (parts.size() > 1) {
        minute = parts.at(1).toInt(&ok);
        if (!ok)
            minute = 0;
    }
    // QTime built from out-of-range parts is invalid and reports -1 for its hour and minute, so
    // the parts are clamped first: "25:70" becomes 23:59.
    return QTime(std::clamp(hour, 0, 23), std::clamp(minute, 0, 59));
}

QList<ClinicDay> DesktopClinicSettings::defaultDays() {
    return daysFromSchedule(std::nullopt);
}

QList<ClinicDay> DesktopClinicSettings::daysFromSchedule(const std::optional<Json> &workingHours) {
    QList<ClinicDay> days;
    for (const QString &key : dayKeys()) {
        ClinicDay day;
        day.key = key;
        const std::string k = key.toStdString();
        // Stays null when there is no schedule, when the schedule is not an object and when this
        // day's value is not one; all three cases take the default branch.
        const Json *object = nullptr;
        if (workingHours && workingHours->is_object()) {
            const Json &value = jsonAt(*workingHours, k.c_str());
            if (value.is_object())
                object = &value;
        }
        if (object) {
            const Json &enabled = jsonAt(*object, "enabled");
            // Only a real JSON true opens a day that is present. An entry holding just "start":
            // "10:00" is therefore closed, from 10:00 to 17:00, whereas a day missing altogether
            // is open unless it is Friday.
            day.enabled = enabled.is_boolean() && enabled.get<bool>();
            day.start = readTime(jsonOptText(*object, "start"), true);
            day.end = readTime(jsonOptText(*object, "end"), false);
        } else {
            day.enabled = key != u"fri"_s;
            day.start = readTime(std::nullopt, true);
            day.end = readTime(std::nullopt, false);
        }
        days.append(day);
    }
    return days;
}

DesktopClinicState DesktopClinicSettings::stateFromProfile(const DoctorProfileData &profile) {
    const auto shown = [](const std::optional<QString> &text) {
        const QString t = text ? text->trimmed() : QString();
        return t.isEmpty() ? u"—"_s : t;
    };
    DesktopClinicState state;
    state.available = profile.available;
    state.address = shown(profile.clinicAddress);
    state.phone = shown(profile.clinicPhone);
    state.appointmentDuration = profile.appointmentDuration;
    state.days = daysFromSchedule(profile.workingHours);
    return state;
}

// Counts by the flag alone, so an enabled day whose end is not after its start is counted here yet
// adds nothing to weeklyMinutes.
int DesktopClinicSettings::workingDays(const QList<ClinicDay> &days) {
    return int(std::count_if(days.begin(), days.end(), [](const ClinicDay &d) { return d.enabled; }));
}

int DesktopClinicSettings::weeklyMinutes(const QList<ClinicDay> &days) {
    int total = 0;
    for (const ClinicDay &d : days) {
        const int start = d.start.hour() * 60 + d.start.minute();
        const int end = d.end.hour() * 60 + d.end.minute();
        // An end at or before the start adds 0 rather than a negative amount. The default week
        // gives six days of 480 minutes, 2880 in total.
        if (d.enabled && start < end)
            total += end - start;
    }
    return total;
}

// Full hours drop the minute part: 2880 is shown as 48, 2910 as 48:30 and 2885 as 48:05.
QString DesktopClinicSettings::weeklyHoursLabel(int minutes) {
    const int h = minutes / 60;
    const int m = minutes % 60;
    if (m == 0)
        return QString::number(h) + u" ساعة"_s;
    return QString::number(h) + u':' + QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')) + u" ساعة"_s;
}

QString DesktopClinicSettings::timeText(QTime time) {
    return QStringLiteral("%1:%2")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

// Closed days keep their times in the output, and daysFromSchedule reads times whatever the flag
// says.
Json DesktopClinicSettings::scheduleJson(const QList<ClinicDay> &days) {
    Json out = Json::object();
    for (const ClinicDay &d : days) {
        Json day = Json::object();
        day["enabled"] = d.enabled;
        day["start"] = timeText(d.start).toStdString();
        day["end"] = timeText(d.end).toStdString();
        out[d.key.toStdString()] = std::move(day);
    }
    return out;
}

QString DesktopClinicSettings::failureText(const TaskFailure &failure) {
    if (failure.serverCall)
        return serverErrorUserMessage(*failure.serverCall);
    return clipServerText(failure.text);
}

QCoro::Task<DesktopClinicLoad> DesktopClinicSettings::load() {
    DesktopClinicLoad out;
    const Attempt<DoctorProfileData> profile = co_await attempt(m_repository.getDoctorProfile());
    if (!profile.ok()) {
        out.error = u"تعذر تحميل بيانات العيادة الفعلية."_s;
        co_return out;
    }
    out.state = stateFromProfile(*profile.value);
    co_return out;
}

QCoro::Task<std::optional<QString>> DesktopClinicSettings::save(int appointmentDuration,
                                                                QList<ClinicDay> days) {
    // A named local lives in the coroutine frame, so the schedule stays valid until the awaited
    // update has finished.
    const Json schedule = scheduleJson(days);
    const Attempt<void> saved =
        co_await attempt(m_repository.updateDoctorProfile(appointmentDuration, schedule));
    if (saved.ok())
        co_return std::nullopt;
    co_return u"تعذر حفظ التعديلات: "_s + failureText(*saved.failure);
}

QCoro::Task<DesktopClinicToggle> DesktopClinicSettings::toggle(bool wanted, bool previous) {
    DesktopClinicToggle out;
    const Attempt<std::optional<bool>> flipped = co_await attempt(m_repository.toggleAvailability());
    if (!flipped.ok()) {
        out.available = previous;
        out.error = u"تعذر تغيير حالة الاستقبال: "_s + failureText(*flipped.failure);
        co_return out;
    }
    // The request carries no target value, so the flag in the answer decides, even where it
    // differs from `wanted`. The outer dereference yields the optional, the second one the flag.
    if (*flipped.value) {
        out.available = **flipped.value;
        co_return out;
    }
    // An answer without the flag: the wish is not the state, so ask the server what it holds now.
    const Attempt<DoctorProfileData> profile = co_await attempt(m_repository.getDoctorProfile());
    // The toggle itself has succeeded by now, so a failed read here is not reported as an error;
    // the wish is the best remaining guess.
    out.available = profile.ok() ? profile.value->available : wanted;
    co_return out;
}

} // namespace velmora
