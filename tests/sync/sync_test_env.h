// The offline store over a real SQLite file in a temporary folder, for the sync tests.
#pragma once

#include "core/storage/secure_store.h"
#include "core/utils/clock.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "platform/platform_services.h"
#include "support/test_doubles.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::test {

// Secrets in a file, so that separate test processes share one "keychain" (test use only).
class FileSecureStore : public SecureStore {
  public:
    explicit FileSecureStore(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<void> write(const QString &key, const QString &value) override;
    QCoro::Task<void> remove(const QString &key) override;

  private:
    QString m_path;
};

// Database, status, outbox and snapshots on one folder; `reopen` starts over on the same files as a
// new run of the program would (keeping or dropping the secure store's contents).
struct SyncEnv {
    QTemporaryDir dir;
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::unique_ptr<DesktopLocalDatabase> db;
    std::unique_ptr<DesktopSyncStatusService> status;
    std::unique_ptr<DesktopOutboxStore> outbox;
    std::unique_ptr<DesktopOfflineSnapshotStore> snapshots;

    explicit SyncEnv(ConnectivityPlatform *connectivity = nullptr) { open(connectivity); }
    ~SyncEnv() { close(); }

    QString supportFolder() const { return dir.filePath(QStringLiteral("support")); }
    QString documentsFolder() const { return dir.filePath(QStringLiteral("documents")); }
    QString dbPath() const { return QDir(supportFolder()).filePath(DesktopLocalDatabase::kFileName); }

    void open(ConnectivityPlatform *connectivity = nullptr) {
        db = std::make_unique<DesktopLocalDatabase>(secure.get(), supportFolder(), documentsFolder());
        status = std::make_unique<DesktopSyncStatusService>(connectivity, nullptr);
        outbox = std::make_unique<DesktopOutboxStore>(*db, *status);
        snapshots = std::make_unique<DesktopOfflineSnapshotStore>(*db);
    }
    void close() {
        snapshots.reset();
        outbox.reset();
        status.reset();
        db.reset();
    }
    void reopen(bool keepSecrets = true) {
        close();
        if (!keepSecrets)
            secure = std::make_shared<MemorySecureStore>();
        open();
    }

    // Every byte the database keeps on disk (main file, WAL and shared memory).
    QByteArray diskBytes() const {
        QByteArray all;
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile f(dbPath() + suffix);
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }
};

// A separate raw connection on a file, for checks that bypass the stores.
class RawDb {
  public:
    explicit RawDb(const QString &path);
    ~RawDb();
    QSqlQuery exec(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    QSqlDatabase &db() { return m_db; }

  private:
    QString m_name;
    QSqlDatabase m_db;
};

} // namespace velmora::test
