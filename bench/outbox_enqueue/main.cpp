// Median time of one outbox enqueue (insert, then the pending and failed counts) against one plain
// INSERT with bound parameters into the same table of the same database, at the same table sizes.
#include "bench_support.h"
#include "core/storage/secure_store.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSamples = 2000;
constexpr int kRowsKept = 100; // an outbox rarely holds more; emptied every kRowsKept samples

using velmora::bench::median;

void emptyOutbox(QSqlDatabase db) {
    QSqlQuery q(db);
    q.exec(u"DELETE FROM outbox"_s);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    MemorySecureStore secure;
    DesktopLocalDatabase database(&secure, dir.filePath(u"support"_s), dir.filePath(u"docs"_s));
    DesktopSyncStatusService status(nullptr, nullptr);
    DesktopOutboxStore outbox(database, status);
    const QSqlDatabase db = QCoro::waitFor(database.database());

    std::vector<double> enqueueUs;
    std::vector<double> insertUs;
    enqueueUs.reserve(kSamples);
    insertUs.reserve(kSamples);
    QElapsedTimer timer;

    // Interleaved in blocks so both see the same file state and table sizes.
    for (int block = 0; block < kSamples / kRowsKept; ++block) {
        emptyOutbox(db);
        for (int i = 0; i < kRowsKept; ++i) {
            timer.start();
            QCoro::waitFor(outbox.enqueueQueueCall(false, 1000 + i));
            enqueueUs.push_back(timer.nsecsElapsed() / 1000.0);
        }
        emptyOutbox(db);
        QSqlQuery insert(db);
        insert.prepare(u"INSERT INTO outbox (id, type, status, created_at, attempts, last_error, payload) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
        for (int i = 0; i < kRowsKept; ++i) {
            timer.start();
            insert.addBindValue(DesktopOutboxStore::newRowId());
            insert.addBindValue(u"queue_call"_s);
            insert.addBindValue(u"pending"_s);
            insert.addBindValue(u"2024-05-01T09:00:00.000"_s);
            insert.addBindValue(0);
            insert.addBindValue(QVariant(QMetaType::fromType<QString>()));
            insert.addBindValue(u"{\"queue_id\":1000,\"is_secretary\":false}"_s);
            if (!insert.exec())
                return 1;
            insertUs.push_back(timer.nsecsElapsed() / 1000.0);
        }
    }

    const double enqueue = median(enqueueUs);
    const double plain = median(insertUs);
    std::printf("outbox_enqueue: %.1f us (ratio %.2f vs %.1f us plain INSERT, target <= 3)\n", enqueue,
                enqueue / plain, plain);
    return 0;
}
