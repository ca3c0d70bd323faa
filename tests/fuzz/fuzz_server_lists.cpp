// The lists the server sends in a "data" array of objects: appointments (the strict reader of the doctor
// and the patient, the tolerant one of the secretary, the approval answer), the user's notifications
// and the doctor's secretaries. Refusals are AppException only; the strict reader agrees with the
// tolerant one wherever it accepts; secretaries have ids above 0; a notification is read only when its
// `is_read` is a boolean or missing.
#include "core/network/media_url_resolver.h"
#include "core/network/server_call_failure.h"
#include "features/appointments/appointment_repository.h"
#include "features/doctor_desktop/repository/doctor_secretaries_repository.h"
#include "features/notifications/notification_repository.h"
#include "harness_support.h"

using namespace velmora;

namespace {

void readAppointment(const AppointmentModel &a) {
    FUZZ_CHECK(!appointmentStatusLabel(a.status).isEmpty() || a.status.isEmpty());
    const QDateTime at = a.parsedDate();
    FUZZ_CHECK(!at.isValid() || !a.appointmentDate.trimmed().isEmpty());
    if (a.doctor && a.doctor->logoUrl)
        FUZZ_CHECK(!a.doctor->logoUrl->isEmpty());
}

void readAppointments(const Json &body) {
    const Json &list = jsonAt(body, "data");
    const QList<AppointmentModel> tolerant = AppointmentRepository::readTolerantList(body);
    FUZZ_CHECK(tolerant.size() <= qsizetype(list.is_array() ? list.size() : 0));
    for (const AppointmentModel &a : tolerant)
        readAppointment(a);
    try {
        const QList<AppointmentModel> strict = AppointmentRepository::readStrictList(body);
        FUZZ_CHECK(list.is_array() && strict == tolerant);
    } catch (const AppException &) {
        FUZZ_CHECK(!list.is_array() || tolerant.size() < qsizetype(list.size()));
    }
    try {
        const ApproveAppointmentResult approved = AppointmentRepository::readApproval(body);
        FUZZ_CHECK(!approved.message.isNull());
    } catch (const AppException &) {
        FUZZ_CHECK(!body.is_object());
    }
}

void readNotifications(const Json &body) {
    try {
        const QList<NotificationModel> list = NotificationRepository::readList(body);
        FUZZ_CHECK(body.is_object());
        FUZZ_CHECK(list.size() <=
                   qsizetype(jsonAt(body, "data").is_array() ? jsonAt(body, "data").size() : 0));
        for (const NotificationModel &n : list)
            FUZZ_CHECK(!n.data || n.data->is_object());
    } catch (const AppException &) {
        FUZZ_CHECK(!body.is_object());
    }
    if (body.is_object()) {
        const Json &read = jsonAt(body, "is_read");
        const std::optional<NotificationModel> one = NotificationModel::fromJson(body);
        FUZZ_CHECK(one.has_value() == (read.is_null() || read.is_boolean()));
        if (one)
            FUZZ_CHECK(one->isRead == (read.is_boolean() && read.get<bool>()));
    }
}

void readSecretaries(const Json &body) {
    const QList<DoctorSecretaryModel> list = DoctorSecretariesRepository::readList(body);
    for (const DoctorSecretaryModel &s : list) {
        FUZZ_CHECK(s.id > 0);
        FUZZ_CHECK(s.isActive() == (s.userActive && s.linkActive));
    }
    if (body.is_object())
        FUZZ_CHECK(DoctorSecretaryModel::fromJson(body) == DoctorSecretaryModel::fromJson(body));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    MediaUrlResolver::configureFromApiBase(QStringLiteral("http://127.0.0.1:8000/api/v1/"));
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const Json body = fuzz::answerBody(bytes);
    readAppointments(body);
    readNotifications(body);
    readSecretaries(body);
    return 0;
}
