// A separate client process for the crash test: opens the database of a test folder and runs sync
// passes until the outbox is empty. The test kills it at random moments and starts it again.
// Usage: sync_crash_client <folder> <api base>   (secrets in <folder>/secrets.json)
#include "core/network/api_client.h"
#include "core/storage/storage_service.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "sync_test_env.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace velmora;
using namespace velmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<int> run(QString folder, QString apiBase) {
    StorageService storage(std::make_unique<FileSecureStore>(QDir(folder).filePath(u"secrets.json"_s)),
                           QDir(folder).filePath(u"settings.ini"_s));
    co_await storage.init();
    ApiClient api(storage, apiBase);
    DesktopLocalDatabase db(&storage.secureStore(), QDir(folder).filePath(u"support"_s),
                            QDir(folder).filePath(u"documents"_s));
    DesktopSyncStatusService status(nullptr, nullptr);
    DesktopOutboxStore outbox(db, status);
    DesktopOfflineSnapshotStore snapshots(db);
    DesktopSyncWorker worker(outbox, snapshots, status, api);
    for (int pass = 0; pass < 500; ++pass) {
        try {
            co_await worker.trySync();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "pass error: %s\n", e.what());
        }
        const int pending = co_await outbox.pendingCount();
        if (pending == 0) {
            const int failed = co_await outbox.failedCount();
            std::printf("DONE failed=%d\n", failed);
            co_return 0;
        }
    }
    co_return 3;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    return QCoro::waitFor(run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])));
}
