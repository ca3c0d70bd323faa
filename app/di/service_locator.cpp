#include "service_locator.h"

#include "core/network/api_client.h"
#include "core/services/arabic_tts_service.h"
#include "core/storage/storage_service.h"
#include "features/appointments/appointment_controller.h"
#include "features/appointments/appointment_repository.h"
#include "features/auth/auth_controller.h"
#include "features/auth/auth_repository.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"
#include "features/doctor_desktop/repository/doctor_secretaries_repository.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "features/doctor_desktop/services/patient_medical_history_store.h"

namespace velmora {

ServiceLocator &sl() {
    static ServiceLocator instance;
    return instance;
}

void ServiceLocator::reset() {
    m_entries.clear();
    m_order.clear();
    while (!m_created.empty())
        m_created.pop_back(); // newest first, so nothing outlives what it was built from
}

void setupServiceLocator() {
    ServiceLocator &r = sl();
    r.registerLazySingleton<StorageService>([] { return std::make_unique<StorageService>(); });
    // PrintTemplateStore, DesktopClinicProfileStore: registered with the printing features.
    r.registerLazySingleton<PatientMedicalHistoryStore>(
        [] { return std::make_unique<PatientMedicalHistoryStore>(sl().get<StorageService>()); });
    r.registerLazySingleton<ApiClient>(
        [] { return std::make_unique<ApiClient>(sl().get<StorageService>()); });
    r.registerLazySingleton<DesktopSyncStatusService>(
        [] { return std::make_unique<DesktopSyncStatusService>(); });
    r.registerLazySingleton<DesktopLocalDatabase>(
        [] { return std::make_unique<DesktopLocalDatabase>(&sl().get<StorageService>().secureStore()); });
    r.registerLazySingleton<DesktopOfflineSnapshotStore>(
        [] { return std::make_unique<DesktopOfflineSnapshotStore>(sl().get<DesktopLocalDatabase>()); });
    // DesktopAppManifestStore: software updates.
    r.registerLazySingleton<DesktopOutboxStore>([] {
        return std::make_unique<DesktopOutboxStore>(sl().get<DesktopLocalDatabase>(),
                                                    sl().get<DesktopSyncStatusService>());
    });
    r.registerLazySingleton<DesktopSyncWorker>([] {
        return std::make_unique<DesktopSyncWorker>(
            sl().get<DesktopOutboxStore>(), sl().get<DesktopOfflineSnapshotStore>(),
            sl().get<DesktopSyncStatusService>(), sl().get<ApiClient>());
    });
    r.registerLazySingleton<AuthRepository>(
        [] { return std::make_unique<AuthRepository>(sl().get<ApiClient>(), sl().get<StorageService>()); });
    r.registerLazySingleton<AppointmentRepository>(
        [] { return std::make_unique<AppointmentRepository>(sl().get<ApiClient>()); });
    // DoctorRepository: registered with its feature.
    r.registerLazySingleton<DoctorPatientsRepository>(
        [] { return std::make_unique<DoctorPatientsRepository>(sl().get<ApiClient>()); });
    // DoctorDesktopPrescriptionsRepository: registered with its feature.
    r.registerLazySingleton<DoctorSecretariesRepository>(
        [] { return std::make_unique<DoctorSecretariesRepository>(sl().get<ApiClient>()); });
    // QueueRepository, NotificationRepository: registered with their features.
    r.registerFactory<AuthController>(
        [] { return std::make_unique<AuthController>(sl().get<AuthRepository>()); });
    r.registerFactory<AppointmentController>(
        [] { return std::make_unique<AppointmentController>(sl().get<AppointmentRepository>()); });
    // QueueController, NotificationController: registered with their features.
    // The one speech service of the process; its audio player and engine come on first use.
    r.registerLazySingleton<ArabicTtsService>([] { return std::make_unique<ArabicTtsService>(); });
}

} // namespace velmora
