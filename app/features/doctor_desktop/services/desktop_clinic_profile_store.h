// The only reader and writer of the clinic print profile. Reading never fails: anything unusable gives
// the profile derived from the signed-in user.
#pragma once

#include "core/models/desktop_clinic_profile.h"

#include <QCoroTask>

namespace velmora {

class StorageService;

class DesktopClinicProfileStore {
  public:
    explicit DesktopClinicProfileStore(StorageService &storage) : m_storage(storage) {}

    DesktopClinicProfile load(const UserModel &user) const;
    QCoro::Task<void> save(DesktopClinicProfile profile);

  private:
    StorageService &m_storage;
};

} // namespace velmora
