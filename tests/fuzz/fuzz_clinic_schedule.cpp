// The doctor's profile answer as the clinic page reads it: the envelope, the reception flag, the
// appointment length and the weekly schedule. Refusals are AppException only (a body or "data" that is
// not an object); the page always gets seven days from Saturday to Friday with valid times, and the
// schedule it would save reads back to the same days.
#include "core/network/server_call_failure.h"
#include "features/doctor_desktop/repository/desktop_clinic_settings.h"
#include "features/doctors/doctor_repository.h"
#include "harness_support.h"

using namespace velmora;

namespace {

void checkState(const DoctorProfileData &profile) {
    const DesktopClinicState state = DesktopClinicSettings::stateFromProfile(profile);
    FUZZ_CHECK(state.available == profile.available);
    FUZZ_CHECK(!state.address.isEmpty() && !state.phone.isEmpty());
    FUZZ_CHECK(state.days.size() == 7);
    for (int i = 0; i < state.days.size(); ++i) {
        const ClinicDay &day = state.days.at(i);
        FUZZ_CHECK(day.key == DesktopClinicSettings::dayKeys().at(i));
        FUZZ_CHECK(day.start.isValid() && day.end.isValid());
        FUZZ_CHECK(day.start.second() == 0 && day.end.second() == 0);
    }
    const int days = DesktopClinicSettings::workingDays(state.days);
    FUZZ_CHECK(days >= 0 && days <= 7);
    const int minutes = DesktopClinicSettings::weeklyMinutes(state.days);
    FUZZ_CHECK(minutes >= 0 && minutes <= 7 * 24 * 60);
    FUZZ_CHECK(!DesktopClinicSettings::weeklyHoursLabel(minutes).isEmpty());
    // What a save would send, read as the next load reads it.
    const Json schedule = DesktopClinicSettings::scheduleJson(state.days);
    FUZZ_CHECK(DesktopClinicSettings::daysFromSchedule(schedule) == state.days);
    FUZZ_CHECK(DesktopClinicSettings::daysFromSchedule(*parseJson(toJsonBytes(schedule))) == state.days);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const Json body = fuzz::answerBody(bytes);
    try {
        const DoctorProfileData profile = DoctorRepository::readProfile(body);
        FUZZ_CHECK(body.is_object() && jsonAt(body, "data").is_object());
        FUZZ_CHECK(!profile.workingHours || profile.workingHours->is_object());
        checkState(profile);
    } catch (const AppException &) {
        FUZZ_CHECK(!body.is_object() || !jsonAt(body, "data").is_object());
    }
    // A "data" object met alone, and the times as sent.
    if (body.is_object())
        checkState(DoctorProfileData::fromJson(body));
    const QString text = QString::fromUtf8(bytes);
    for (const bool isStart : {true, false}) {
        FUZZ_CHECK(DesktopClinicSettings::readTime(text, isStart).isValid());
        FUZZ_CHECK(DesktopClinicSettings::readTime(text.left(8), isStart).isValid());
    }
    return 0;
}
