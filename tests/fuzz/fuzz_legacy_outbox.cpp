// The outbox file of the release that kept its queue in JSON, imported when the database is first
// opened. Any file content opens the database; what was imported reads back through the store.
#include "core/storage/secure_store.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "harness_support.h"

#include <QDir>
#include <QFile>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::ensureApplication();
    static int round = 0;
    const QString folder = fuzz::scratchFolder() + QStringLiteral("/legacy/") + QString::number(++round);
    const QString support = folder + QStringLiteral("/support");
    FUZZ_CHECK(QDir().mkpath(support));
    {
        QFile file(QDir(support).filePath(DesktopLocalDatabase::kLegacyOutboxFileName));
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        FUZZ_CHECK(file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) ==
                   static_cast<qint64>(size));
    }
    {
        MemorySecureStore secure;
        DesktopLocalDatabase database(&secure, support, folder + QStringLiteral("/documents"));
        DesktopSyncStatusService status(static_cast<ConnectivityPlatform *>(nullptr));
        DesktopOutboxStore outbox(database, status);
        const auto opened = fuzz::run(database.database());
        FUZZ_CHECK(opened.value.has_value());
        // Imported rows were written by the import itself: they read back without damage.
        for (const QString &type : {DesktopOutboxTypes::createPatient, DesktopOutboxTypes::writePrescription,
                                    DesktopOutboxTypes::queueCall}) {
            const auto rows = fuzz::run(outbox.listRowsByTypeAndStatuses(
                type, {DesktopOutboxStatus::pending, DesktopOutboxStatus::failed}));
            fuzz::expectSuccess(rows.error);
            for (const Json &row : *rows.value) {
                FUZZ_CHECK(jsonText(row, "type") == type);
                FUZZ_CHECK(jsonAt(row, "payload").is_object());
            }
        }
        const auto next = fuzz::run(outbox.peekNextPending());
        fuzz::expectSuccess(next.error);
        database.close();
    }
    FUZZ_CHECK(QDir(folder).removeRecursively());
    return 0;
}
