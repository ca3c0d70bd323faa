/*
 * Holds the process-wide registry and fills it with the rules for building the services. Setup
 * only stores lambdas: a singleton is built when get() first asks for it, and its lambda calls
 * get() for what it needs, so dependencies are finished first whatever the registration order.
 * Controllers are registered as factories instead, and each new one is handed the shared
 * repository. reset() takes the singletons down in the reverse order of their creation.
 */
#include "service_locator.h"

#include "core/network/api_client.h"
#include "core/services/arabic_tts_service.h"
#include "core/storage/storage_service.h"
#include "features/appointments/appointment_controller.h"
#include "features/appointments/appointment_repository.h"
#include "features/auth/auth_controller.h"
#include "features/auth/auth_repository.h"
#include "features/doctor_desktop/repository/doctor_desktop_prescriptions_repository.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"
#include "features/doctor_desktop/repository/doctor_secretaries_repository.h"
#include "features/doctor_desktop/services/desktop_app_manifest_store.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "features/doctor_desktop/services/patient_medical_history_store.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "features/doctors/doctor_repository.h"
#include "features/notifications/notification_controller.h"
#include "features/notifications/notification_repository.h"
#include "features/queue/queue_controller.h"
#include "features/queue/queue_repository.h"

namespace velmora {

// A function-local static is built on the first call, so even code that runs during static
// initialisation finds a constructed registry.
ServiceLocator &sl() {
    static ServiceLocator instance;
    return instance;
}

void ServiceLocator::reset() {
    // The entries hold a second reference to each created singleton. They must go first, or
    // pop_back below would not release the last reference and would not decide the order of
    // destruction. ApiClient's lambda looks up StorageService, which therefore enters m_created
    // earlier and is destroyed later. The registry is already empty by then, so a service's
    // destructor must not call get(): it would throw.
    m_entries.clear();
    m_order.clear();
    while (!m_created.empty())
        m_created.pop_back(); // newest first, so nothing outlives what it was built from
}

// Calling this again replaces the entries with fresh rules. Singletons already built stay alive in
// m_created until reset(), but the next get() builds second ones. The lambdas must not form a
// cycle: an instance is stored only after its lambda returns, so two services that look each other
// up would recurse without end.
void setupServiceLocator() {
    ServiceLocator &r = sl();
    r.registerLazySingleton<StorageService>([] { return std::make_unique<StorageService>(); });
    r.registerLazySingleton<PrintTemplateStore>(
        [] { return std::make_unique<PrintTemplateStore>(sl().get<StorageService>()); });
    r.registerLazySingleton<DesktopClinicProfileStore>(
        [] { return std::make_unique<DesktopClinicProfileStore>(sl().get<StorageService>()); });
    r.registerLazySingleton<PatientMedicalHistoryStore>(
        [] { return std::make_unique<PatientMedicalHistoryStore>(sl().get<StorageService>()); });
    // The repositories below are all handed this one client.
    r.registerLazySingleton<ApiClient>(
        [] { return std::make_unique<ApiClient>(sl().get<StorageService>()); });
    r.registerLazySingleton<DesktopSyncStatusService>(
        [] { return std::make_unique<DesktopSyncStatusService>(); });
    // The database gets a pointer obtained from StorageService. That lookup runs before the
    // database is built, so reset() destroys the database first.
    r.registerLazySingleton<DesktopLocalDatabase>(
        [] { return std::make_unique<DesktopLocalDatabase>(&sl().get<StorageService>().secureStore()); });
    r.registerLazySingleton<DesktopOfflineSnapshotStore>(
        [] { return std::make_unique<DesktopOfflineSnapshotStore>(sl().get<DesktopLocalDatabase>()); });
    r.registerLazySingleton<DesktopAppManifestStore>([] {
        return std::make_unique<DesktopAppManifestStore>(sl().get<ApiClient>(), sl().get<StorageService>());
    });
    r.registerLazySingleton<DesktopOutboxStore>([] {
        return std::make_unique<DesktopOutboxStore>(sl().get<DesktopLocalDatabase>(),
                                                    sl().get<DesktopSyncStatusService>());
    });
    // C++ leaves the evaluation order of these arguments open. It does not matter here, because
    // each get() builds its service at most once, and both stores are given the same database.
    r.registerLazySingleton<DesktopSyncWorker>([] {
        return std::make_unique<DesktopSyncWorker>(
            sl().get<DesktopOutboxStore>(), sl().get<DesktopOfflineSnapshotStore>(),
            sl().get<DesktopSyncStatusService>(), sl().get<ApiClient>());
    });
    r.registerLazySingleton<AuthRepository>(
        [] { return std::make_unique<AuthRepository>(sl().get<ApiClient>(), sl().get<StorageService>()); });
    r.registerLazySingleton<AppointmentRepository>(
        [] { return std::make_unique<AppointmentRepository>(sl().get<ApiClient>()); });
    r.registerLazySingleton<DoctorRepository>(
        [] { return std::make_unique<DoctorRepository>(sl().get<ApiClient>()); });
    r.registerLazySingleton<DoctorPatientsRepository>(
        [] { return std::make_unique<DoctorPatientsRepository>(sl().get<ApiClient>()); });
    r.registerLazySingleton<DoctorDesktopPrescriptionsRepository>(
        [] { return std::make_unique<DoctorDesktopPrescriptionsRepository>(sl().get<ApiClient>()); });
    r.registerLazySingleton<DoctorSecretariesRepository>(
        [] { return std::make_unique<DoctorSecretariesRepository>(sl().get<ApiClient>()); });
    r.registerLazySingleton<QueueRepository>(
        [] { return std::make_unique<QueueRepository>(sl().get<ApiClient>()); });
    r.registerLazySingleton<NotificationRepository>(
        [] { return std::make_unique<NotificationRepository>(sl().get<ApiClient>()); });
    // The four controllers are factories: create() gives the caller a new object to own, while
    // get() and find() throw a logic_error for these types.
    r.registerFactory<AuthController>(
        [] { return std::make_unique<AuthController>(sl().get<AuthRepository>()); });
    // This controller keeps a reference to the repository, so its owner must destroy it before
    // reset().
    r.registerFactory<AppointmentController>(
        [] { return std::make_unique<AppointmentController>(sl().get<AppointmentRepository>()); });
    r.registerFactory<QueueController>(
        [] { return std::make_unique<QueueController>(sl().get<QueueRepository>()); });
    r.registerFactory<NotificationController>(
        [] { return std::make_unique<NotificationController>(sl().get<NotificationRepository>()); });
    // The one speech service of the process; its audio player and engine come on first use.
    r.registerLazySingleton<ArabicTtsService>([] { return std::make_unique<ArabicTtsService>(); });
}

} // namespace velmora
