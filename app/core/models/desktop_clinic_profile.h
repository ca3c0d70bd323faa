// The clinic header of every printed sheet, kept only on this computer.
#pragma once

#include "core/models/user_model.h"
#include "core/utils/json.h"

#include <QString>

#include <optional>

namespace velmora {

struct DesktopClinicProfile {
    QString clinicName;
    QString doctorDisplayName;
    QString clinicAddress;
    QString email;
    QString phone;
    QString bookingNumber;
    std::optional<QString> logoPath;

    // The trimmed booking number, or the trimmed phone when there is none.
    QString footerBookingDisplay() const;

    // The profile derived from the signed-in user.
    static DesktopClinicProfile fromUser(const UserModel &user);
    // Missing or null keys fall back to fromUser(user); a string key of another type throws
    // std::invalid_argument.
    static DesktopClinicProfile fromJson(const Json &object, const UserModel &user);
    Json toJson() const;

    bool operator==(const DesktopClinicProfile &) const = default;
};

} // namespace velmora
