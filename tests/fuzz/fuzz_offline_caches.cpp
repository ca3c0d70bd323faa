// The offline documents kept between runs, whatever damage or an older release left in them: the
// patients list and patient files (settings copy and snapshot), the medical history, and today's
// queue snapshot. "\n--\n" separates the six documents. No reader throws, and whatever was stored
// before, a save followed by a read gives back exactly what was saved.
#include "core/storage/secure_store.h"
#include "core/storage/storage_service.h"
#include "features/doctor_desktop/repository/doctor_patients_cache.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/patient_medical_history_store.h"
#include "harness_support.h"

using namespace velmora;

namespace {

constexpr std::int64_t kUserId = 7;
constexpr std::int64_t kPatientId = 5;
const QString kScope = QStringLiteral("active");

struct Env : fuzz::ScratchSettings {
    Env() : ScratchSettings(QStringLiteral("caches")) {}
    MemorySecureStore secure;
    DesktopLocalDatabase database{&secure, fuzz::scratchFolder() + QStringLiteral("/caches/support"),
                                  fuzz::scratchFolder() + QStringLiteral("/caches/documents")};
    DesktopOfflineSnapshotStore snapshots{database};
    DoctorPatientsCache cache{storage, &snapshots, kUserId, false};
    DoctorPatientsCache settingsOnly{storage, nullptr, kUserId, false};
    PatientMedicalHistoryStore history{storage};
};

QList<DoctorPatientSummary> sampleList() {
    DoctorPatientSummary row;
    row.id = 11;
    row.name = QStringLiteral("مريم");
    row.phone = QStringLiteral("07700000011");
    return {row};
}

DoctorPatientDetail sampleDetail() {
    DoctorPatientDetail detail;
    detail.profile.id = kPatientId;
    detail.profile.name = QStringLiteral("علي");
    detail.visitsCount = 2;
    return detail;
}

void readLists(DoctorPatientsCache &cache) {
    for (const QString &search : {QString(), QStringLiteral("a"), QStringLiteral("07")}) {
        const auto read = fuzz::run(cache.readPatientsCacheForCurrentQuery(kScope, search));
        fuzz::expectSuccess(read.error);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Env &e = fuzz::processEnv<Env>();
    const QList<QByteArray> pieces = fuzz::parts(fuzz::bytesOf(data, size), 6);

    // The patients list.
    fuzz::expectDone(e.storage.setDesktopPatientsListCacheJson(fuzz::textOf(pieces[0])));
    fuzz::expectDone(e.snapshots.put(DesktopSnapshotKeys::patientsList, fuzz::textOf(pieces[1])));
    readLists(e.cache);
    readLists(e.settingsOnly);
    fuzz::expectDone(e.cache.savePatientsCacheAfterSuccess(kScope, QString(), sampleList()));
    const auto list = fuzz::run(e.cache.readPatientsCacheForCurrentQuery(kScope, QString()));
    fuzz::expectSuccess(list.error);
    FUZZ_CHECK(*list.value && **list.value == sampleList());

    // The patient files.
    fuzz::expectDone(e.storage.setDesktopPatientDetailsCacheJson(fuzz::textOf(pieces[2])));
    fuzz::expectDone(e.snapshots.put(DesktopSnapshotKeys::patientDetails, fuzz::textOf(pieces[3])));
    for (DoctorPatientsCache *cache : {&e.cache, &e.settingsOnly}) {
        const auto read = fuzz::run(cache->readPatientDetailCache(kPatientId));
        fuzz::expectSuccess(read.error);
    }
    fuzz::expectDone(e.cache.savePatientDetailCache(kPatientId, sampleDetail()));
    const auto detail = fuzz::run(e.cache.readPatientDetailCache(kPatientId));
    fuzz::expectSuccess(detail.error);
    FUZZ_CHECK(*detail.value && **detail.value == sampleDetail());

    // The medical history.
    fuzz::expectDone(e.storage.setDesktopPatientMedicalHistoryJson(fuzz::textOf(pieces[4])));
    (void)e.history.loadForPatient(kPatientId);
    PatientMedicalRecordEntry record;
    record.id = QStringLiteral("r1");
    record.patientId = kPatientId;
    record.createdAt = QStringLiteral("2024-01-01T00:00:00");
    record.diagnosis = QStringLiteral("زكام");
    fuzz::expectDone(e.history.addRecord(record));
    FUZZ_CHECK(e.history.loadForPatient(kPatientId).contains(record));

    // Today's queue snapshot: the pending registration is added unless the snapshot belongs to
    // someone else or cannot be read; either way nothing throws.
    const QString queueKey = DesktopOfflineSnapshotStore::queueTodayKey(kUserId, false);
    fuzz::expectDone(e.snapshots.put(queueKey, fuzz::textOf(pieces[5])));
    fuzz::expectDone(
        appendLocalPendingPatientToQueueSnapshot(&e.snapshots, nullptr, kUserId, QStringLiteral("row_1"),
                                                 false, QStringLiteral("سارة"), QStringLiteral("0770")));
    const std::optional<Json> before = parseJson(pieces[5]);
    const bool ours = pieces[5].isEmpty() || (before && before->is_object() &&
                                              jsonTextForm(jsonAt(*before, "account")) ==
                                                  DesktopOfflineSnapshotStore::accountKey(kUserId, false));
    if (ours) {
        const auto after = fuzz::run(e.snapshots.get(queueKey));
        fuzz::expectSuccess(after.error);
        FUZZ_CHECK(*after.value);
        const std::optional<Json> doc = parseJson(**after.value);
        FUZZ_CHECK(doc && jsonAt(*doc, "rows").is_array());
        bool found = false;
        for (const Json &row : jsonAt(*doc, "rows"))
            found = found || jsonOptText(row, "desktop_pending_outbox_id") == QStringLiteral("row_1");
        FUZZ_CHECK(found);
    }
    // The environment is never torn down: no settings write may still be running when the process
    // ends, or the writer thread meets Qt's globals already destroyed.
    e.finishWrites();
    return 0;
}
