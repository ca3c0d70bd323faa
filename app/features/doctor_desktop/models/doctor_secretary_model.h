// A secretary account linked to the doctor's clinic.
#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>

namespace velmora {

struct DoctorSecretaryModel {
    std::int64_t id = 0;
    QString name;
    QString phone;
    bool userActive = false;
    bool linkActive = false;

    // Flags count only as the boolean true; the id is the decimal parse of its text form, 0 otherwise.
    static DoctorSecretaryModel fromJson(const Json &json);
    bool isActive() const { return userActive && linkActive; }
    bool operator==(const DoctorSecretaryModel &) const = default;
};

} // namespace velmora
