// Outbox rows as the store reads them back and the sync worker replays them. A row of any type and
// any payload text is put straight into a real SQLite outbox (as damage or an older release would
// leave it), with the worker's provisional-id map beside it; "\n--\n" separates type, payload and map.
// Reading gives the row, nothing (payload not an object) or DesktopOutboxCorruptRowError (not JSON);
// a pass against an address that refuses connections never loses the row nor throws anything else.
#include "core/network/api_client.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_service.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "harness_support.h"

#include <QDir>
#include <QSqlQuery>

using namespace velmora;

namespace {

const QString kRowId = QStringLiteral("1700000000000000_42");

struct Env : fuzz::ScratchSettings {
    Env() : ScratchSettings(QStringLiteral("outbox")) {}
    MemorySecureStore secure;
    DesktopLocalDatabase database{&secure, fuzz::scratchFolder() + QStringLiteral("/outbox/support"),
                                  fuzz::scratchFolder() + QStringLiteral("/outbox/documents")};
    DesktopSyncStatusService status{static_cast<ConnectivityPlatform *>(nullptr)};
    DesktopOutboxStore outbox{database, status};
    DesktopOfflineSnapshotStore snapshots{database};
    // Port 1 on loopback refuses at once: the worker meets a failure with no answer.
    ApiClient api{storage, QStringLiteral("http://127.0.0.1:1/api/v1/")};
    DesktopSyncWorker worker{outbox, snapshots, status, api};
};

QSqlDatabase database() {
    auto opened = fuzz::run(fuzz::processEnv<Env>().database.database());
    FUZZ_CHECK(opened.value.has_value());
    return *opened.value;
}

void exec(const QString &sql, const QVariantList &values = {}) {
    QSqlQuery q(database());
    FUZZ_CHECK(q.prepare(sql));
    for (const QVariant &v : values)
        q.addBindValue(v);
    FUZZ_CHECK(q.exec());
}

bool isCorruptRow(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const DesktopOutboxCorruptRowError &e) {
        return e.rowId() == kRowId;
    } catch (...) {
        return false;
    }
}

// What a read gave: the row, checked; absent; or the corrupt-row refusal when the payload is not JSON.
void checkRead(const fuzz::Outcome<std::optional<Json>> &read, bool payloadIsJson) {
    if (read.error) {
        if (payloadIsJson || !isCorruptRow(read.error))
            fuzz::expectSuccess(read.error);
        return;
    }
    FUZZ_CHECK(payloadIsJson);
    if (*read.value) {
        const Json &row = **read.value;
        FUZZ_CHECK(jsonText(row, "id") == kRowId);
        FUZZ_CHECK(jsonAt(row, "payload").is_object());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Env &e = fuzz::processEnv<Env>();
    const QList<QByteArray> pieces = fuzz::parts(fuzz::bytesOf(data, size), 3);
    // Never null: the outbox keeps these columns NOT NULL.
    const QString type = pieces[0].isEmpty() ? QStringLiteral("") : QString::fromUtf8(pieces[0]);
    const QString payload = pieces[1].isEmpty() ? QStringLiteral("") : QString::fromUtf8(pieces[1]);
    const bool payloadIsJson = parseJson(payload).has_value();

    exec(QStringLiteral("DELETE FROM outbox"));
    exec(QStringLiteral("INSERT INTO outbox (id, type, status, created_at, attempts, last_error, payload) "
                        "VALUES (?, ?, 'pending', '2024-01-01T00:00:00.000', 0, NULL, ?)"),
         {kRowId, type, payload});
    fuzz::expectSuccess(fuzz::runVoid(
        e.snapshots.put(DesktopSnapshotKeys::offlinePatientIdMap,
                        pieces[2].isEmpty() ? QStringLiteral("{}") : QString::fromUtf8(pieces[2]))));

    checkRead(fuzz::run(e.outbox.peekNextPending()), payloadIsJson);
    checkRead(fuzz::run(e.outbox.getRowById(kRowId)), payloadIsJson);
    const auto listed = fuzz::run(e.outbox.listRowsByTypeAndStatuses(type, {DesktopOutboxStatus::pending}));
    if (listed.error) {
        if (payloadIsJson || !isCorruptRow(listed.error))
            fuzz::expectSuccess(listed.error);
    } else {
        FUZZ_CHECK(listed.value->size() <= 1);
    }

    // One pass: nothing answers, so the row stays unless it was dropped as unusable (a queue
    // operation without a valid queue id) or set aside as failed.
    const std::exception_ptr passError = fuzz::runVoid(e.worker.trySync());
    if (passError && !isCorruptRow(passError))
        fuzz::expectSuccess(passError);
    FUZZ_CHECK(!e.worker.isRunning());
    // The environment is never torn down: no settings write may still be running when the process
    // ends, or the writer thread meets Qt's globals already destroyed.
    e.finishWrites();
    return 0;
}
