// The services the document screens take from the registry, on top of the patients pages' ones: the
// prescriptions repository, the print templates and the clinic profile (all on the same temporary
// settings), and a sync worker to deliver what was queued.
#pragma once

#include "features/doctor_desktop/repository/doctor_desktop_prescriptions_repository.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "patients/patients_test_env.h"
#include "support/devserver_fixture.h"

namespace velmora::test {

struct DocumentsEnv : PatientsEnv {
    explicit DocumentsEnv(const QString &apiBase = {}) : PatientsEnv(apiBase) {
        ServiceLocator &r = sl();
        r.registerInstance(std::make_unique<PrintTemplateStore>(*storage));
        templates = &r.get<PrintTemplateStore>();
        r.registerInstance(std::make_unique<DesktopClinicProfileStore>(*storage));
        profiles = &r.get<DesktopClinicProfileStore>();
        r.registerInstance(std::make_unique<DoctorDesktopPrescriptionsRepository>(*api));
        prescriptions = &r.get<DoctorDesktopPrescriptionsRepository>();
    }
    ~DocumentsEnv() {
        if (worker)
            waitUntil([this] { return !worker->isRunning(); }, 20000);
        worker.reset();
    }

    // One pass of the sync worker.
    void sync() {
        if (!worker)
            worker = std::make_unique<DesktopSyncWorker>(*outbox, *snapshots, *status, *api);
        QVERIFY(!awaitVoid(worker->trySync()));
    }
    std::vector<Json> queuedPrescriptions(const QStringList &statuses = {QStringLiteral("pending")}) {
        return *await(outbox->listRowsByTypeAndStatuses(QStringLiteral("write_prescription"), statuses))
                    .value;
    }

    PrintTemplateStore *templates = nullptr;
    DesktopClinicProfileStore *profiles = nullptr;
    DoctorDesktopPrescriptionsRepository *prescriptions = nullptr;
    std::unique_ptr<DesktopSyncWorker> worker;
};

// Signed in as the seed's doctor on a freshly reset simulator, its log cleared.
struct OnlineDocuments {
    DevServer server;
    std::unique_ptr<DocumentsEnv> env;
    OnlineDocuments() {
        server.reset();
        env = std::make_unique<DocumentsEnv>(server.apiBase());
        env->signIn(server.loginToken(QString::fromLatin1(DevServer::doctorPhone),
                                      QString::fromLatin1(DevServer::doctorPassword)));
        server.clearLog();
    }
    std::vector<Json> prescriptionsNamed(const QString &name) {
        std::vector<Json> out;
        const Json state = server.state();
        for (const Json &p : jsonAt(state, "prescriptions"))
            if (jsonText(p, "patient_name") == name)
                out.push_back(p);
        return out;
    }
    std::vector<Json> posts() {
        std::vector<Json> out;
        for (const Json &entry : server.log())
            if (jsonText(entry, "method") == QStringLiteral("POST") &&
                jsonText(entry, "path").endsWith(QStringLiteral("/doctor/prescriptions")))
                out.push_back(entry);
        return out;
    }
};

} // namespace velmora::test
