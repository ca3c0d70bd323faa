/*
 * Reads appointments with their patient and doctor from JSON, filling gaps with defaults instead
 * of rejecting the record. Dates and statuses are stored as sent; parsing the date and choosing
 * the Arabic label happen later, on request.
 */
#include "appointment_model.h"

#include "core/network/media_url_resolver.h"

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Turns an unreadable or missing number into 0, so 0 in these ids also means "not given". The
// patient's own id bypasses this and stays absent instead.
std::int64_t integer(const Json &json, const char *key) {
    return jsonIntOrNumericText(jsonAt(json, key)).value_or(0);
}

} // namespace

AppointmentPatientModel AppointmentPatientModel::fromJson(const Json &json) {
    AppointmentPatientModel p;
    p.id = jsonIntOrNumericText(jsonAt(json, "id"));
    p.name = jsonText(json, "name");
    p.phone = jsonOptText(json, "phone");
    return p;
}

AppointmentDoctorModel AppointmentDoctorModel::fromJson(const Json &json) {
    AppointmentDoctorModel d;
    d.id = integer(json, "id");
    d.name = jsonText(json, "name");
    d.specialty = jsonText(json, "specialty");
    d.logoUrl = MediaUrlResolver::resolve(jsonOptText(json, "logo_url"));
    return d;
}

AppointmentModel AppointmentModel::fromJson(const Json &json) {
    AppointmentModel a;
    a.id = integer(json, "id");
    a.patientId = integer(json, "patient_id");
    a.doctorId = integer(json, "doctor_id");
    a.appointmentDate = jsonText(json, "appointment_date");
    a.appointmentTime = jsonOptText(json, "appointment_time");
    a.status = jsonOptText(json, "status").value_or(u"pending"_s);
    a.reason = jsonOptText(json, "reason");
    // A nested patient object wins. Without one, the flat patient_name and patient_phone keys
    // build the patient, and either is enough: a phone alone gives a patient with an empty name.
    // With neither, the patient stays absent even if patient_id was sent.
    const Json &patient = jsonAt(json, "patient");
    if (patient.is_object()) {
        a.patient = AppointmentPatientModel::fromJson(patient);
    } else {
        const std::optional<QString> name = jsonOptText(json, "patient_name");
        const std::optional<QString> phone = jsonOptText(json, "patient_phone");
        if (name || phone)
            a.patient = AppointmentPatientModel{jsonIntOrNumericText(jsonAt(json, "patient_id")),
                                                name.value_or(QString()), phone};
    }
    const Json &doctor = jsonAt(json, "doctor");
    if (doctor.is_object())
        a.doctor = AppointmentDoctorModel::fromJson(doctor);
    return a;
}

// Works from appointmentDate alone and does not merge appointmentTime. A text without a zone is
// read as local time.
QDateTime AppointmentModel::parsedDate() const {
    QString text = appointmentDate.trimmed();
    // The server writes "2025-01-05 10:00:00" as often as the T form.
    if (text.size() > 10 && text.at(10) == u' ')
        text[10] = u'T';
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    if (at.isValid())
        return at;
    // Last attempt, as a date alone. startOfDay gives the first moment that exists that day, which
    // matters where a clock change skips midnight.
    const QDate day = QDate::fromString(text, Qt::ISODate);
    return day.isValid() ? day.startOfDay() : QDateTime();
}

QString appointmentStatusLabel(const QString &status) {
    const QString key = status.toLower();
    if (key == u"pending"_s)
        return u"قيد الانتظار"_s;
    if (key == u"approved"_s)
        return u"مؤكد"_s;
    if (key == u"completed"_s || key == u"done"_s)
        return u"مكتمل"_s;
    if (key == u"cancelled"_s || key == u"canceled"_s)
        return u"ملغي"_s;
    if (key == u"rejected"_s)
        return u"مرفوض"_s;
    return status;
}

} // namespace velmora
