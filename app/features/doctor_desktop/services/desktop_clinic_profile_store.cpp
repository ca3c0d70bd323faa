/*
 * Keeps the clinic profile in storage as a single JSON text, which saving replaces whole and
 * loading decodes against the signed-in user.
 */
#include "desktop_clinic_profile_store.h"

#include "core/storage/storage_service.h"

#include <stdexcept>

namespace velmora {

DesktopClinicProfile DesktopClinicProfileStore::load(const UserModel &user) const {
    const std::optional<QString> text = m_storage.getDesktopClinicProfileJson();
    if (!text || text->isEmpty())
        return DesktopClinicProfile::fromUser(user);
    const std::optional<Json> doc = parseJson(*text);
    if (!doc || !doc->is_object())
        return DesktopClinicProfile::fromUser(user);
    try {
        return DesktopClinicProfile::fromJson(*doc, user);
    } catch (const std::invalid_argument &) {
        // An object that fromJson() rejects is handled like a missing one; the stored text isn't
        // changed.
        return DesktopClinicProfile::fromUser(user);
    }
}

// Taken by value so the coroutine owns its copy.
QCoro::Task<void> DesktopClinicProfileStore::save(DesktopClinicProfile profile) {
    const QString text = toJsonText(profile.toJson());
    co_await m_storage.setDesktopClinicProfileJson(text);
}

} // namespace velmora
