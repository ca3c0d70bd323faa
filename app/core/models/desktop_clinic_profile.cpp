/*
 * Builds the clinic profile from its stored JSON, with the signed-in user's data filling the gaps,
 * and writes it back under the camelCase keys. Reading also accepts two snake_case spellings,
 * which are not written again.
 */
#include "desktop_clinic_profile.h"

#include <stdexcept>

namespace velmora {

namespace {

// An empty string counts as a value, not as absent. A clinic name or phone the user blanked
// therefore stays blank on reload instead of returning from the user record.
std::optional<QString> optionalString(const Json &object, const char *key) {
    const Json &v = jsonAt(object, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        throw std::invalid_argument(std::string("clinic profile: ") + key + " is not a string");
    return fromStd(v.get<std::string>());
}

} // namespace

QString DesktopClinicProfile::footerBookingDisplay() const {
    const QString booking = bookingNumber.trimmed();
    return booking.isEmpty() ? phone.trimmed() : booking;
}

// The address, booking number and logo have no source in the user and stay empty.
DesktopClinicProfile DesktopClinicProfile::fromUser(const UserModel &user) {
    DesktopClinicProfile p;
    p.clinicName = user.doctor ? user.doctor->clinicName : QString();
    p.doctorDisplayName = user.name;
    p.email = user.email.value_or(QString());
    p.phone = user.phone;
    return p;
}

DesktopClinicProfile DesktopClinicProfile::fromJson(const Json &object, const UserModel &user) {
    if (!object.is_object())
        throw std::invalid_argument("clinic profile: not an object");
    const DesktopClinicProfile fallback = fromUser(user);
    DesktopClinicProfile p;
    p.clinicName = optionalString(object, "clinicName").value_or(fallback.clinicName);
    p.doctorDisplayName = optionalString(object, "doctorDisplayName").value_or(fallback.doctorDisplayName);
    std::optional<QString> address = optionalString(object, "clinicAddress");
    // The second spelling is consulted when the first is missing or null; an empty "clinicAddress"
    // ends the search.
    if (!address)
        address = optionalString(object, "clinic_address");
    p.clinicAddress = address.value_or(fallback.clinicAddress);
    p.email = optionalString(object, "email").value_or(fallback.email);
    p.phone = optionalString(object, "phone").value_or(fallback.phone);
    // The booking number goes through its text form without the string check, so a stored number
    // does not reject the profile. Unlike the other texts it is trimmed, and a blank one counts as
    // missing.
    const Json *booking = &jsonAt(object, "bookingNumber");
    if (booking->is_null())
        booking = &jsonAt(object, "booking_number");
    const QString bookingText = booking->is_null() ? QString() : jsonTextForm(*booking).trimmed();
    p.bookingNumber = bookingText.isEmpty() ? fallback.bookingNumber : bookingText;
    p.logoPath = optionalString(object, "logoPath");
    return p;
}

Json DesktopClinicProfile::toJson() const {
    Json o = Json::object();
    o["clinicName"] = toStd(clinicName);
    o["doctorDisplayName"] = toStd(doctorDisplayName);
    o["clinicAddress"] = toStd(clinicAddress);
    o["email"] = toStd(email);
    o["phone"] = toStd(phone);
    o["bookingNumber"] = toStd(bookingNumber);
    // Null stands for no logo and reads back as absent.
    o["logoPath"] = logoPath ? Json(toStd(*logoPath)) : Json(nullptr);
    return o;
}

} // namespace velmora
