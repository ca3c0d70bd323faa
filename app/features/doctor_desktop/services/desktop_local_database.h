// The one SQLite file of the client: the outbox of operations made offline and cached server data.
// Opened lazily on first use; creates or upgrades the schema and imports the outbox of the release
// that kept its queue in a JSON file.
#pragma once

#include <QCoroTask>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <map>
#include <memory>

namespace velmora {

class SecureStore;
class DesktopOutboxPasswordCipher;

class DesktopLocalDatabase {
  public:
    static constexpr int kSchemaVersion = 3;
    static inline const QString kFileName = QStringLiteral("velmora_desktop_v1.db");
    static inline const QString kLegacyOutboxFileName = QStringLiteral("velmora_desktop_outbox_v1.json");
    static inline const QString kLegacyMovedSuffix = QStringLiteral(".migrated.bak");
    static inline const QString kBackupFolderName = QStringLiteral("ZAN_DOCTOR_Backups");

    // `secure` keeps the key that protects registration passwords at rest (also for imported
    // legacy rows); nullptr leaves them without a key (they are then written without the password).
    // Empty folders select the per-user application data folder and the Documents folder.
    explicit DesktopLocalDatabase(SecureStore *secure = nullptr, QString supportFolder = {},
                                  QString documentsFolder = {});
    ~DesktopLocalDatabase();
    DesktopLocalDatabase(const DesktopLocalDatabase &) = delete;
    DesktopLocalDatabase &operator=(const DesktopLocalDatabase &) = delete;

    // One-time set-up of the SQLite binding; does not open the file. Throws when SQLite is unusable.
    static void initSqliteAccess();

    // The open connection; the first call opens (creating or upgrading) the file and runs the
    // legacy import. Open and schema errors are thrown as AppException.
    QCoro::Task<QSqlDatabase> database();

    // Writes a compacted copy under Documents/ZAN_DOCTOR_Backups; returns its full path.
    QCoro::Task<QString> backupDatabaseToDocuments();

    // The folder holding the database file (created on the first open).
    QString supportFolder() const;
    QString filePath() const;
    QString documentsFolder() const;

    // Protects the `password` of registration bodies at rest; shared with the outbox store.
    DesktopOutboxPasswordCipher &passwordCipher() { return *m_cipher; }

    // A statement of the open connection, prepared once and kept until the connection closes. Bind
    // with bindValue(position, value); call finish() once its rows are read. Throws AppException.
    QSqlQuery &statement(const QSqlDatabase &db, const QString &sql);

    // Whether the open file keeps exact per-status outbox counts in `outbox_counts` (maintained by
    // triggers since schema version 3); false for a newer file, which is read with COUNT(*).
    bool keepsOutboxCounts() const { return m_keepsOutboxCounts; }

    // Closes the connection (tests reopen the same file; the process otherwise never closes it).
    void close();

  private:
    QSqlDatabase openAndMigrate();
    QCoro::Task<void> _importLegacyOutbox(QSqlDatabase db);

    QString m_supportFolderOverride;
    QString m_documentsFolderOverride;
    QString m_connectionName;
    bool m_open = false;
    bool m_keepsOutboxCounts = false;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_statements;
    std::unique_ptr<DesktopOutboxPasswordCipher> m_cipher;
};

} // namespace velmora
