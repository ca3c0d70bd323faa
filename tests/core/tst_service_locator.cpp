/*
 * Exercises the registry behind sl(): shared objects built on first lookup, factories that build
 * one object per request, and the order in which setupServiceLocator() registers the application's
 * services. Two small local types, one counting its constructions and one holding a reference to
 * it, show when a builder runs. The module tests then read registrationOrder() and, before
 * creating real controllers, register a StorageService on a memory store. Since sl() is shared by
 * the tests, the registry is reset after each one.
 */
#include "core/network/api_client.h"
#include "core/storage/storage_service.h"
#include "di/service_locator.h"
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

#include <QDir>
#include <QTest>

using namespace velmora;

namespace {
// Each default construction raises the static count, so a test can read how many objects the
// registry has built. The count outlives a registry reset, so a test that reads it sets it to zero
// first.
struct Counter {
    static inline int made = 0;
    int serial = ++made;
};
// Keeps a reference, not a copy, so a test can compare its address with the registry's own
// Counter. That Counter has to outlive it.
struct Needy {
    explicit Needy(Counter &c) : counter(c) {}
    Counter &counter;
};
} // namespace

class TstServiceLocator : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this slot after each test function. Without it, a Counter registered by an
    // earlier test would still be there when unregisteredLookupFails expects none.
    void cleanup() { sl().reset(); }

    void lazySingletonIsCreatedOnceOnFirstLookup() {
        Counter::made = 0;
        // Registering only stores the builder; the count is still 0 on the next line and reaches 1
        // with the first get().
        sl().registerLazySingleton<Counter>([] { return std::make_unique<Counter>(); });
        QCOMPARE(Counter::made, 0);
        Counter &a = sl().get<Counter>();
        Counter &b = sl().get<Counter>();
        QCOMPARE(&a, &b);
        QCOMPARE(Counter::made, 1);
    }

    void factoryMakesANewInstanceEachTime() {
        Counter::made = 0;
        sl().registerFactory<Counter>([] { return std::make_unique<Counter>(); });
        auto a = sl().create<Counter>();
        auto b = sl().create<Counter>();
        // Both results are still held here, so their addresses must differ. Had the first been
        // destroyed already, the allocator could have reused its address for the second.
        QVERIFY(a.get() != b.get());
        QCOMPARE(Counter::made, 2);
    }

    void collaboratorsAreCreatedWhenNeeded() {
        Counter::made = 0;
        sl().registerLazySingleton<Counter>([] { return std::make_unique<Counter>(); });
        // The builder looks up Counter itself, so get() is entered again while Needy is being
        // built. Counter has to be registered by the time Needy is first requested, not when this
        // line runs.
        sl().registerLazySingleton<Needy>([] { return std::make_unique<Needy>(sl().get<Counter>()); });
        QCOMPARE(Counter::made, 0);
        // Holds whichever side is evaluated first: either the Needy lookup builds the Counter on
        // the way, or it finds the one already built.
        QCOMPARE(&sl().get<Needy>().counter, &sl().get<Counter>());
    }

    void unregisteredLookupFails() {
        QVERIFY_THROWS_EXCEPTION(std::logic_error, sl().get<Counter>());
        sl().registerFactory<Counter>([] { return std::make_unique<Counter>(); });
        // A factory registration does not satisfy get(), which hands out a shared object;
        // factories are reached through create().
        QVERIFY_THROWS_EXCEPTION(std::logic_error, sl().get<Counter>());
    }

    void moduleRegistrationOrder() {
        setupServiceLocator();
        const auto order = sl().registrationOrder();
        // Gives the index of a type in the order. A type that is absent gets order.size(), so a
        // missing type on the left of a < below fails the check.
        auto pos = [&](std::type_index t) {
            return std::find(order.begin(), order.end(), t) - order.begin();
        };
        // These pairs fix relative positions only, so other services may sit between the two; the
        // exact places are checked further down.
        QVERIFY(pos(typeid(StorageService)) < pos(typeid(ApiClient)));
        QVERIFY(pos(typeid(ApiClient)) < pos(typeid(AuthRepository)));
        QVERIFY(pos(typeid(AuthRepository)) < pos(typeid(AuthController)));
        QVERIFY(pos(typeid(DoctorPatientsRepository)) < pos(typeid(QueueRepository)));
        QVERIFY(pos(typeid(QueueRepository)) < pos(typeid(AuthController)));
        QVERIFY(pos(typeid(AuthController)) < pos(typeid(QueueController)));
        QVERIFY(pos(typeid(DesktopOfflineSnapshotStore)) < pos(typeid(DesktopAppManifestStore)));
        QVERIFY(pos(typeid(DesktopAppManifestStore)) < pos(typeid(DesktopOutboxStore)));
        QVERIFY(pos(typeid(AuthRepository)) < pos(typeid(DoctorRepository)));
        QVERIFY(pos(typeid(DoctorRepository)) < pos(typeid(DoctorPatientsRepository)));
        QCOMPARE(order.front(), std::type_index(typeid(StorageService)));
        // The print stores come right after the settings store they read.
        QCOMPARE(order.at(1), std::type_index(typeid(PrintTemplateStore)));
        QCOMPARE(order.at(2), std::type_index(typeid(DesktopClinicProfileStore)));
        // The + 1 asks for direct neighbours: with the patients repository at index 14, the
        // prescriptions repository must be at 15.
        QCOMPARE(pos(typeid(DoctorDesktopPrescriptionsRepository)),
                 pos(typeid(DoctorPatientsRepository)) + 1);
        // The authentication holder is a factory: two lookups, two holders.
        sl().registerInstance(std::make_unique<StorageService>(
            std::make_unique<MemorySecureStore>(), QDir::temp().filePath(QStringLiteral("sl.ini"))));
        // The storage instance is registered before these calls so that a lookup made while
        // building a controller can find storage on a memory store and a settings path in the temp
        // folder.
        auto a = sl().create<AuthController>();
        auto b = sl().create<AuthController>();
        QVERIFY(a.get() != b.get());
        // The queue holder is a factory too (created, it would load at once); its repository is one.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, sl().get<QueueController>());
        QCOMPARE(&sl().get<QueueRepository>(), &sl().get<QueueRepository>());
    }

    // The 23 entries of the module in their fixed order (services registered after them may follow).
    void moduleRegistryFollowsTheFixedOrder() {
        setupServiceLocator();
        // Holds std::type_index because the std::type_info that typeid yields cannot be copied
        // into a container.
        const std::vector<std::type_index> expected{
            typeid(StorageService),
            typeid(PrintTemplateStore),
            typeid(DesktopClinicProfileStore),
            typeid(PatientMedicalHistoryStore),
            typeid(ApiClient),
            typeid(DesktopSyncStatusService),
            typeid(DesktopLocalDatabase),
            typeid(DesktopOfflineSnapshotStore),
            typeid(DesktopAppManifestStore),
            typeid(DesktopOutboxStore),
            typeid(DesktopSyncWorker),
            typeid(AuthRepository),
            typeid(AppointmentRepository),
            typeid(DoctorRepository),
            typeid(DoctorPatientsRepository),
            typeid(DoctorDesktopPrescriptionsRepository),
            typeid(DoctorSecretariesRepository),
            typeid(QueueRepository),
            typeid(NotificationRepository),
            typeid(AuthController),
            typeid(AppointmentController),
            typeid(QueueController),
            typeid(NotificationController),
        };
        const auto order = sl().registrationOrder();
        // Checked before the loop, because at() on a shorter list would throw instead of giving a
        // plain failed check. The >= leaves room for later registrations.
        QVERIFY(order.size() >= expected.size());
        // The label counts from 1, so a mismatch at i = 4 is reported as "entry 5", the place of
        // ApiClient.
        for (size_t i = 0; i < expected.size(); ++i)
            QVERIFY2(order.at(i) == expected.at(i), qPrintable(QStringLiteral("entry %1").arg(i + 1)));
        // The notifications holder is a factory on the one repository.
        sl().registerInstance(std::make_unique<StorageService>(
            std::make_unique<MemorySecureStore>(), QDir::temp().filePath(QStringLiteral("sl.ini"))));
        QCOMPARE(&sl().get<NotificationRepository>(), &sl().get<NotificationRepository>());
        auto a = sl().create<NotificationController>();
        auto b = sl().create<NotificationController>();
        QVERIFY(a.get() != b.get());
        // A newly created controller must start in the initial alternative of its state variant.
        QVERIFY(std::holds_alternative<NotificationInitial>(a->state()));
    }
};

// Defines a main() with a QCoreApplication, so no display is needed. The moc include follows
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstServiceLocator)
#include "tst_service_locator.moc"
