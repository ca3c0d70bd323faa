// The signed-in user, read tolerantly from the server's JSON.
#pragma once

#include "core/models/patient_medical_fields.h"
#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

// Present in a user when the server sent a doctor object, whatever the role says.
struct DoctorInfo {
    std::int64_t id = 0;
    QString clinicName;

    static DoctorInfo fromJson(const Json &json);
    bool operator==(const DoctorInfo &) const = default;
};

// Inherits the medical texts, and the defaulted comparison covers them as well as the location.
struct PatientInfo : PatientMedicalFields {
    std::optional<std::int64_t> governorateId;
    std::optional<double> latitude;
    std::optional<double> longitude;

    static PatientInfo fromJson(const Json &json);
    bool operator==(const PatientInfo &) const = default;
};

// A plain value: copies are independent, and equality compares the nested parts too.
struct UserModel {
    std::int64_t id = 0;
    QString name;
    QString phone;
    std::optional<QString> email;
    QString role = QStringLiteral("patient");
    std::optional<QString> avatarUrl;
    std::optional<DoctorInfo> doctor;
    std::optional<PatientInfo> patient;

    // Role checks are exact and case-sensitive, so "Secretary" does not match. A user whose role
    // was missing counts as a patient and fails both.
    bool isSecretary() const { return role == QStringLiteral("secretary"); }
    bool isDoctor() const { return role == QStringLiteral("doctor"); }

    // Throws std::invalid_argument when `json` is not an object.
    static UserModel fromJson(const Json &json);
    bool operator==(const UserModel &) const = default;
};

} // namespace velmora
