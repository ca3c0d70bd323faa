// Path builders of the clinic API; every path is relative to the API base and has no leading slash.
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::ApiEndpoints {

// The pieces are joined exactly as given, with no separator added, so a prefix must end in a slash
// and a non-empty suffix must begin with one: idPath("doctor/queue/", 42, "/call") gives
// "doctor/queue/42/call". The id is written in decimal and not checked, so a zero or negative one
// goes into the path as it is.
inline QString idPath(const char *prefix, std::int64_t id, const char *suffix = "") {
    return QString::fromLatin1(prefix) + QString::number(id) + QString::fromLatin1(suffix);
}

// The row actions come as one function per role, so the caller has to pick the function that
// matches the signed-in role; nothing here checks it.
inline QString callPatient(std::int64_t id) {
    return idPath("doctor/queue/", id, "/call");
}
inline QString secretaryCallPatient(std::int64_t id) {
    return idPath("secretary/queue/", id, "/call");
}
inline QString startExam(std::int64_t id) {
    return idPath("doctor/queue/", id, "/start-exam");
}
inline QString secretaryStartExam(std::int64_t id) {
    return idPath("secretary/queue/", id, "/start-exam");
}
inline QString markQueueDone(std::int64_t id) {
    return idPath("doctor/queue/", id, "/done");
}
inline QString secretaryMarkQueueDone(std::int64_t id) {
    return idPath("secretary/queue/", id, "/done");
}
inline QString markQueueReferred(std::int64_t id) {
    return idPath("doctor/queue/", id, "/referred");
}
inline QString secretaryMarkQueueReferred(std::int64_t id) {
    return idPath("secretary/queue/", id, "/referred");
}
// With the default empty suffix the path ends at the number, as in "doctor/patients/42", and names
// the record itself.
inline QString doctorPatient(std::int64_t id) {
    return idPath("doctor/patients/", id);
}
inline QString secretaryPatient(std::int64_t id) {
    return idPath("secretary/patients/", id);
}
inline QString approveAppt(std::int64_t id) {
    return idPath("doctor/appointments/", id, "/approve");
}
inline QString secretaryApproveAppt(std::int64_t id) {
    return idPath("secretary/appointments/", id, "/approve");
}
inline QString cancelDoctorAppt(std::int64_t id) {
    return idPath("doctor/appointments/", id, "/cancel");
}
inline QString secretaryCancelAppt(std::int64_t id) {
    return idPath("secretary/appointments/", id, "/cancel");
}
// Unlike the two cancellations above, this path has no "/cancel" ending: id 7 gives
// "patient/appointments/7". The path alone does not express the action, so the HTTP verb has to.
inline QString cancelAppt(std::int64_t id) {
    return idPath("patient/appointments/", id);
}
inline QString readNotif(std::int64_t id) {
    return idPath("notifications/", id, "/read");
}
// A namespace-scope const without `inline` would be a separate object in each source file that
// includes this header; with it they share one.
inline const QString notifications = QStringLiteral("notifications");
inline const QString notificationsReadAll = QStringLiteral("notifications/read-all");
inline const QString doctorNotificationTargets = QStringLiteral("doctor/notifications/targets");
inline const QString doctorNotificationsSend = QStringLiteral("doctor/notifications/send");
// Differs from the toggle path only by the missing suffix, so the verb sent with it matters.
inline QString deleteDoctorSecretary(std::int64_t id) {
    return idPath("doctor/secretaries/", id);
}
inline QString toggleDoctorSecretary(std::int64_t id) {
    return idPath("doctor/secretaries/", id, "/toggle");
}

inline const QString login = QStringLiteral("auth/login");
inline const QString me = QStringLiteral("auth/me");
inline const QString logout = QStringLiteral("auth/logout");
inline const QString profile = QStringLiteral("auth/profile");
inline const QString changePassword = QStringLiteral("auth/change-password");
inline const QString doctorDashboard = QStringLiteral("doctor/dashboard");
inline const QString doctorProfile = QStringLiteral("doctor/profile");
inline const QString doctorToggleAvailability = QStringLiteral("doctor/toggle-availability");
inline const QString desktopAppManifest = QStringLiteral("desktop-app/manifest");
inline const QString announcements = QStringLiteral("announcements");

// Role variants: the secretary/ path for a secretary, the doctor/ one otherwise.
inline QString queueToday(bool isSecretary) {
    return isSecretary ? QStringLiteral("secretary/queue/today") : QStringLiteral("doctor/queue/today");
}
// The list path has no trailing slash and cannot serve as an idPath prefix: "doctor/patients" with
// id 5 would become "doctor/patients5". Single records go through doctorPatient and
// secretaryPatient.
inline QString patients(bool isSecretary) {
    return isSecretary ? QStringLiteral("secretary/patients") : QStringLiteral("doctor/patients");
}
inline const QString doctorPrescriptions = QStringLiteral("doctor/prescriptions");

} // namespace velmora::ApiEndpoints
