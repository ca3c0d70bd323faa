// Sign-in, session check and sign-out against the clinic server.
#pragma once

#include "core/models/user_model.h"

#include <QCoroTask>

#include <optional>

namespace velmora {

class ApiClient;
class StorageService;

class AuthRepository {
  public:
    AuthRepository(ApiClient &api, StorageService &storage) : m_api(api), m_storage(storage) {}

    QCoro::Task<UserModel> login(QString phone, QString password, std::optional<QString> pushToken);
    QCoro::Task<std::optional<UserModel>> getMe();
    QCoro::Task<bool> isLoggedIn();
    // Never fails: the server call's failure is ignored and local preferences are always erased.
    QCoro::Task<void> logout();
    QCoro::Task<void> updateProfile(QString name, QString phone, std::optional<QString> email);
    QCoro::Task<void> changePassword(QString currentPassword, QString newPassword, QString confirmation);

  private:
    ApiClient &m_api;
    StorageService &m_storage;
};

} // namespace velmora
