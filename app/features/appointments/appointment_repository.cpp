/*
 * Fetches, approves and cancels appointments through the API client, with separate endpoints for
 * doctor, secretary and patient lists. List and approval calls wait for the answer and hand its
 * body to a static reader, which turns the JSON into models or throws AppException. Cancellation
 * calls ignore the answer and only wait for the request to end. Nothing is cached here, so each
 * list call goes back to the API client.
 */
#include "appointment_repository.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kDoctorList = u"doctor/appointments"_s;
const QString kSecretaryList = u"secretary/appointments"_s;
const QString kPatientList = u"patient/appointments"_s;

[[noreturn]] void invalidAnswer() {
    throw AppException(u"استجابة غير صالحة من الخادم"_s);
}

} // namespace

// One bad element fails the whole list: for [{...}, null] the second element throws and the model
// already read is dropped.
QList<AppointmentModel> AppointmentRepository::readStrictList(const Json &body) {
    const Json &data = jsonAt(body, "data");
    if (!data.is_array())
        invalidAnswer();
    QList<AppointmentModel> out;
    out.reserve(static_cast<qsizetype>(data.size()));
    for (const Json &element : data) {
        if (!element.is_object())
            invalidAnswer();
        out.append(AppointmentModel::fromJson(element));
    }
    return out;
}

// For [{...}, null, {...}] this gives two appointments. Only the shape is forgiven: an exception
// from fromJson is not caught here and still fails the call.
QList<AppointmentModel> AppointmentRepository::readTolerantList(const Json &body) {
    QList<AppointmentModel> out;
    const Json &data = jsonAt(body, "data");
    if (!data.is_array())
        return out;
    for (const Json &element : data) {
        if (element.is_object())
            out.append(AppointmentModel::fromJson(element));
    }
    return out;
}

ApproveAppointmentResult AppointmentRepository::readApproval(const Json &body) {
    if (!body.is_object())
        invalidAnswer();
    ApproveAppointmentResult result;
    result.message = jsonOptText(body, "message").value_or(u"تم تأكيد الموعد"_s);
    // A missing queue is no error: the message is still returned and the queue fields keep their
    // defaults.
    const Json &queue = jsonAt(jsonAt(body, "data"), "queue");
    if (queue.is_object()) {
        const Json &number = jsonAt(queue, "queue_number");
        // Going through the text form lets a JSON number and a string of digits take the same
        // path.
        if (!number.is_null())
            result.queueNumber = parseDecimalInt(jsonTextForm(number));
        result.queueDate = jsonOptText(queue, "queue_date");
    }
    return result;
}

QCoro::Task<QList<AppointmentModel>> AppointmentRepository::getDoctorAppointments() {
    const ApiResponse response = co_await m_api.get(kDoctorList);
    co_return readStrictList(response.body);
}

QCoro::Task<QList<AppointmentModel>> AppointmentRepository::getSecretaryAppointments() {
    const ApiResponse response = co_await m_api.get(kSecretaryList);
    co_return readTolerantList(response.body);
}

QCoro::Task<QList<AppointmentModel>> AppointmentRepository::getPatientAppointments() {
    const ApiResponse response = co_await m_api.get(kPatientList);
    co_return readStrictList(response.body);
}

QCoro::Task<ApproveAppointmentResult> AppointmentRepository::approveAppointment(std::int64_t id) {
    const ApiResponse response = co_await m_api.put(ApiEndpoints::approveAppt(id));
    co_return readApproval(response.body);
}

QCoro::Task<ApproveAppointmentResult> AppointmentRepository::approveSecretaryAppointment(std::int64_t id) {
    const ApiResponse response = co_await m_api.put(ApiEndpoints::secretaryApproveAppt(id));
    co_return readApproval(response.body);
}

QCoro::Task<void> AppointmentRepository::cancelAppointment(std::int64_t id) {
    co_await m_api.del(ApiEndpoints::cancelAppt(id));
}

QCoro::Task<void> AppointmentRepository::cancelDoctorAppointment(std::int64_t id) {
    // This request carries an empty JSON object, while the approval calls pass no body. The named
    // local lives in the coroutine frame, so it stays valid through the wait.
    const std::optional<Json> empty = Json::object();
    co_await m_api.put(ApiEndpoints::cancelDoctorAppt(id), empty);
}

QCoro::Task<void> AppointmentRepository::cancelSecretaryAppointment(std::int64_t id) {
    const std::optional<Json> empty = Json::object();
    co_await m_api.put(ApiEndpoints::secretaryCancelAppt(id), empty);
}

} // namespace velmora
