// An appointment as the server sends it, with the patient and doctor it names.
#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

struct AppointmentPatientModel {
    std::optional<std::int64_t> id;
    QString name;
    std::optional<QString> phone;

    static AppointmentPatientModel fromJson(const Json &json);
    bool operator==(const AppointmentPatientModel &) const = default;
};

struct AppointmentDoctorModel {
    std::int64_t id = 0;
    QString name;
    QString specialty;
    std::optional<QString> logoUrl; // resolved against the API origin

    static AppointmentDoctorModel fromJson(const Json &json);
    bool operator==(const AppointmentDoctorModel &) const = default;
};

struct AppointmentModel {
    std::int64_t id = 0;
    std::int64_t patientId = 0;
    std::int64_t doctorId = 0;
    QString appointmentDate; // ISO-8601 date or date-time, as sent
    std::optional<QString> appointmentTime;
    QString status = QStringLiteral("pending");
    std::optional<QString> reason;
    std::optional<AppointmentPatientModel> patient;
    std::optional<AppointmentDoctorModel> doctor;

    static AppointmentModel fromJson(const Json &json);
    bool operator==(const AppointmentModel &) const = default;

    // `appointmentDate` as a date-time (a bare date is local midnight); invalid when it does not parse.
    QDateTime parsedDate() const;
};

// The Arabic label of an appointment status (compared lower-cased); any other status as written.
QString appointmentStatusLabel(const QString &status);

struct ApproveAppointmentResult {
    QString message;
    std::optional<std::int64_t> queueNumber;
    std::optional<QString> queueDate;
    bool operator==(const ApproveAppointmentResult &) const = default;
};

} // namespace velmora
