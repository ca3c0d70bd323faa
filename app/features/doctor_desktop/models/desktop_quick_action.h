// The doctor's quick actions, offered on the dashboard; the order is the order of the quick screens.
#pragma once

#include <QString>

#include <array>

namespace velmora {

enum class DesktopQuickAction {
    newAppointment,
    addPatient,
    prescription,
    labReferral,
    xrayReferral,
    ultrasoundReferral,
    notify,
};

inline constexpr std::array<DesktopQuickAction, 7> kDesktopQuickActions = {
    DesktopQuickAction::newAppointment, DesktopQuickAction::addPatient,
    DesktopQuickAction::prescription,   DesktopQuickAction::labReferral,
    DesktopQuickAction::xrayReferral,   DesktopQuickAction::ultrasoundReferral,
    DesktopQuickAction::notify,
};

// Position in the fixed order: quick action k opens quick screen k.
inline int desktopQuickActionIndex(DesktopQuickAction action) {
    return static_cast<int>(action);
}

// The action's card label on the dashboard.
inline QString desktopQuickActionLabel(DesktopQuickAction action) {
    using namespace Qt::Literals::StringLiterals;
    switch (action) {
    case DesktopQuickAction::newAppointment:
        return u"موعد جديد"_s;
    case DesktopQuickAction::addPatient:
        return u"إضافة مريض"_s;
    case DesktopQuickAction::prescription:
        return u"وصفة علاجية"_s;
    case DesktopQuickAction::labReferral:
        return u"تحويل مختبر"_s;
    case DesktopQuickAction::xrayReferral:
        return u"تحويل أشعة"_s;
    case DesktopQuickAction::ultrasoundReferral:
        return u"تحويل سونار"_s;
    case DesktopQuickAction::notify:
        break;
    }
    return u"إشعار"_s;
}

} // namespace velmora
