// The services the patients pages take from the registry, built on temporary files: settings,
// a real SQLite database with the outbox and snapshots, the sync status (connectivity switched by
// hand), the API client (simulator or an address nobody listens on) and the patients repository.
#pragma once

#include "core/models/user_model.h"
#include "core/network/api_client.h"
#include "core/storage/secure_store.h"
#include "core/utils/clock.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "features/doctor_desktop/services/patient_medical_history_store.h"
#include "platform/platform_services.h"
#include "support/test_doubles.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::test {

struct PatientsEnv {
    QTemporaryDir dir;
    TempStorage temp;
    FakeConnectivity connectivity;

    // `apiBase` empty: no server at all (connection refused). `databaseSecure`: the store of the
    // outbox key instead of the settings' secure store (a slow keychain, say); not owned.
    explicit PatientsEnv(const QString &apiBase = {}, SecureStore *databaseSecure = nullptr) {
        DesktopLocalDatabase::initSqliteAccess();
        sl().reset();
        ServiceLocator &r = sl();
        r.registerInstance(std::unique_ptr<StorageService>(temp.storage.release()));
        storage = &r.get<StorageService>();
        r.registerInstance(
            std::make_unique<ApiClient>(*storage, apiBase.isEmpty() ? refusedApiBase() : apiBase));
        api = &r.get<ApiClient>();
        r.registerInstance(std::make_unique<DesktopSyncStatusService>(&connectivity));
        status = &r.get<DesktopSyncStatusService>();
        r.registerInstance(std::make_unique<DesktopLocalDatabase>(
            databaseSecure ? databaseSecure : &storage->secureStore(),
            dir.filePath(QStringLiteral("support")), dir.filePath(QStringLiteral("docs"))));
        db = &r.get<DesktopLocalDatabase>();
        r.registerInstance(std::make_unique<DesktopOfflineSnapshotStore>(*db));
        snapshots = &r.get<DesktopOfflineSnapshotStore>();
        r.registerInstance(std::make_unique<DesktopOutboxStore>(*db, *status));
        outbox = &r.get<DesktopOutboxStore>();
        r.registerInstance(std::make_unique<DoctorPatientsRepository>(*api));
        repository = &r.get<DoctorPatientsRepository>();
    }
    ~PatientsEnv() {
        DesktopOutboxStore::setSyncRequestHook({});
        // The settings store writes itself out on a zero timer that does not die with it: let it run
        // while the store still exists.
        QCoreApplication::processEvents();
        sl().reset();
    }

    void setOnline(bool online) {
        status->_applyConnectivity({online ? ConnectivityKind::ethernet : ConnectivityKind::none});
    }

    // Signs in on the simulator and keeps the token in the settings store, as the login would.
    void signIn(const QString &token) { QCoro::waitFor(storage->saveToken(token)); }

    StorageService *storage = nullptr;
    ApiClient *api = nullptr;
    DesktopSyncStatusService *status = nullptr;
    DesktopLocalDatabase *db = nullptr;
    DesktopOfflineSnapshotStore *snapshots = nullptr;
    DesktopOutboxStore *outbox = nullptr;
    DoctorPatientsRepository *repository = nullptr;
};

inline UserModel doctorUser(std::int64_t id = 1) {
    UserModel u;
    u.id = id;
    u.name = QStringLiteral("أحمد");
    u.phone = QStringLiteral("07700000001");
    u.role = QStringLiteral("doctor");
    return u;
}

inline UserModel secretaryUser(std::int64_t id = 2) {
    UserModel u = doctorUser(id);
    u.name = QStringLiteral("زينب");
    u.role = QStringLiteral("secretary");
    return u;
}

} // namespace velmora::test
