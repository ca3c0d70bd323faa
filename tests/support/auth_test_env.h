// The registry the root and the shell need for widget tests: a settings store on a temporary file
// with an in-memory secure store, an API client on a given base address, the authentication
// repository and the holder factory. Header-only so any test area can include it.
#pragma once

#include "core/network/api_client.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_service.h"
#include "di/service_locator.h"
#include "features/auth/auth_controller.h"
#include "features/auth/auth_repository.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "support/test_doubles.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace velmora::test {

// Fills the registry for the duration of a test; the registry is emptied when it goes away.
class AuthRegistry {
  public:
    explicit AuthRegistry(const QString &apiBase,
                          std::chrono::milliseconds connectTimeout = std::chrono::seconds(5),
                          std::chrono::milliseconds receiveTimeout = std::chrono::seconds(8)) {
        sl().reset();
        // The module's own registrations, with the outside world replaced: settings and secrets in a
        // temporary folder, the local database there too, the API on the given address.
        setupServiceLocator();
        auto storage = std::make_unique<StorageService>(std::make_unique<MemorySecureStore>(),
                                                        m_dir.filePath(QStringLiteral("settings.ini")));
        QCoro::waitFor(storage->init());
        sl().registerInstance<StorageService>(std::move(storage));
        sl().registerLazySingleton<ApiClient>([apiBase, connectTimeout, receiveTimeout] {
            auto api = std::make_unique<ApiClient>(sl().get<StorageService>(), apiBase);
            api->setTimeouts(connectTimeout, receiveTimeout);
            return api;
        });
        const QString dataFolder = m_dir.filePath(QStringLiteral("appdata"));
        const QString documents = m_dir.filePath(QStringLiteral("Documents"));
        sl().registerLazySingleton<DesktopLocalDatabase>([dataFolder, documents] {
            return std::make_unique<DesktopLocalDatabase>(&sl().get<StorageService>().secureStore(),
                                                          dataFolder, documents);
        });
        sl().registerLazySingleton<AuthRepository>([] {
            return std::make_unique<AuthRepository>(sl().get<ApiClient>(), sl().get<StorageService>());
        });
        sl().registerFactory<AuthController>(
            [] { return std::make_unique<AuthController>(sl().get<AuthRepository>()); });
    }
    ~AuthRegistry() { sl().reset(); }

    StorageService &storage() { return sl().get<StorageService>(); }
    std::optional<QString> token() { return QCoro::waitFor(storage().getToken()); }
    void saveToken(const QString &token) { QCoro::waitFor(storage().saveToken(token)); }

  private:
    QTemporaryDir m_dir;
};

} // namespace velmora::test
