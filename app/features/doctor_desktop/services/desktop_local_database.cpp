#include "desktop_local_database.h"

#include "core/network/server_call_failure.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "desktop_outbox_password_cipher.h"
#include "desktop_sql.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QSqlError>
#include <QStandardPaths>

#include <atomic>
#include <stdexcept>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kDriver = u"QSQLITE"_s;

// Row of the legacy file prepared for the INSERT OR IGNORE.
struct LegacyRow {
    QString id;
    QString type;
    QString status;
    QString createdAt;
    qint64 attempts = 0;
    QVariant lastError;
    Json payload;
};

// Removes every "password" member of the document, at any depth; true when one was found. The file
// comes from outside, so the walk keeps its own stack instead of recursing.
bool removePasswords(Json &document) {
    bool removed = false;
    std::vector<Json *> stack{&document};
    while (!stack.empty()) {
        Json *node = stack.back();
        stack.pop_back();
        if (node->is_object() && node->erase("password") > 0)
            removed = true;
        if (node->is_structured()) {
            for (Json &child : *node)
                stack.push_back(&child);
        }
    }
    return removed;
}

// The legacy file is kept as a backup once handled; a registration's password must not rest there
// in the clear (the imported row holds it sealed). The file is written back whole without those
// values before it is moved; one that holds none is left byte for byte.
void removeLegacyPasswords(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    std::optional<Json> document = parseJson(file.readAll());
    file.close();
    if (!document || !removePasswords(*document))
        return;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(toJsonBytes(*document)) < 0 || !out.commit())
        qWarning().noquote() << "DesktopLocalDatabase: the legacy outbox file still holds passwords:"
                             << out.errorString();
}

} // namespace

DesktopLocalDatabase::DesktopLocalDatabase(SecureStore *secure, QString supportFolder,
                                           QString documentsFolder)
    : m_supportFolderOverride(std::move(supportFolder)),
      m_documentsFolderOverride(std::move(documentsFolder)),
      m_cipher(std::make_unique<DesktopOutboxPasswordCipher>(secure)) {}

DesktopLocalDatabase::~DesktopLocalDatabase() {
    close();
}

void DesktopLocalDatabase::initSqliteAccess() {
    // Any thread (the module's start asks on another one).
    static std::atomic<bool> done = false;
    if (done)
        return;
    if (!QSqlDatabase::isDriverAvailable(kDriver))
        throw std::runtime_error("the Qt SQLite driver (QSQLITE) is not available");
    done = true;
}

QString DesktopLocalDatabase::supportFolder() const {
    if (!m_supportFolderOverride.isEmpty())
        return m_supportFolderOverride;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString DesktopLocalDatabase::documentsFolder() const {
    if (!m_documentsFolderOverride.isEmpty())
        return m_documentsFolderOverride;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString DesktopLocalDatabase::filePath() const {
    return QDir(supportFolder()).filePath(kFileName);
}

QSqlQuery &DesktopLocalDatabase::statement(const QSqlDatabase &db, const QString &sql) {
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return *it->second;
    auto q = std::make_unique<QSqlQuery>(db);
    if (!q->prepare(sql)) {
        QString detail = q->lastError().databaseText().trimmed();
        if (detail.isEmpty())
            detail = q->lastError().text();
        throw AppException(u"خطأ في قاعدة البيانات المحلية: "_s + detail);
    }
    return *m_statements.emplace(sql, std::move(q)).first->second;
}

void DesktopLocalDatabase::close() {
    m_statements.clear();
    if (m_connectionName.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
    m_open = false;
    m_keepsOutboxCounts = false;
}

QCoro::Task<QSqlDatabase> DesktopLocalDatabase::database() {
    if (m_open) {
        QSqlDatabase held = QSqlDatabase::database(m_connectionName, false);
        if (held.isOpen())
            co_return held;
    }
    QSqlDatabase db = openAndMigrate();
    m_open = true;
    co_await _importLegacyOutbox(db);
    co_return db;
}

namespace {

// Finds the oldest pending registration without visiting every pending row. Nothing depends on it
// for correctness: a file without it is only slower. It holds registrations only, so deleting any
// other row (the bulk of a sync pass) writes one index page fewer to the WAL. Earlier builds made
// it over every row; such an index is made again.
const QString kLookupIndexSql = u"CREATE INDEX idx_outbox_pending_type ON outbox (status, type, created_at) "
                                "WHERE type = 'create_patient'"_s;

void ensureLookupIndex(QSqlQuery &q, const QString &errorPrefix) {
    desktopSqlExecDirect(
        q, u"SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'idx_outbox_pending_type'"_s,
        errorPrefix);
    const bool exists = q.next();
    const bool current = exists && q.value(0).toString() == kLookupIndexSql;
    q.finish();
    if (current)
        return;
    if (exists)
        desktopSqlExecDirect(q, u"DROP INDEX idx_outbox_pending_type"_s, errorPrefix);
    desktopSqlExecDirect(q, kLookupIndexSql, errorPrefix);
}

// Exact pending and failed counts without a COUNT(*) over the outbox after every change: triggers
// keep one row per status in `outbox_counts`, seeded from the rows already there. A REPLACE that
// deletes a row fires the delete trigger only with recursive_triggers on (set on every connection).
void createOutboxCounts(QSqlQuery &q, const QString &errorPrefix) {
    const QString bump = u"INSERT INTO outbox_counts (status, n) VALUES (NEW.status, 1) "
                         "ON CONFLICT (status) DO UPDATE SET n = n + 1;"_s;
    const QString drop = u"UPDATE outbox_counts SET n = n - 1 WHERE status = OLD.status;"_s;
    const QStringList steps{
        u"CREATE TABLE IF NOT EXISTS outbox_counts ("
        "status TEXT NOT NULL PRIMARY KEY, n INTEGER NOT NULL) WITHOUT ROWID"_s,
        u"CREATE TRIGGER IF NOT EXISTS outbox_counts_insert AFTER INSERT ON outbox BEGIN "_s + bump +
            u" END"_s,
        u"CREATE TRIGGER IF NOT EXISTS outbox_counts_delete AFTER DELETE ON outbox BEGIN "_s + drop +
            u" END"_s,
        u"CREATE TRIGGER IF NOT EXISTS outbox_counts_status AFTER UPDATE OF status ON outbox "
        "WHEN OLD.status IS NOT NEW.status BEGIN "_s +
            drop + u" "_s + bump + u" END"_s,
        u"DELETE FROM outbox_counts"_s,
        u"INSERT INTO outbox_counts (status, n) SELECT status, COUNT(*) FROM outbox GROUP BY status"_s};
    for (const QString &sql : steps)
        desktopSqlExecDirect(q, sql, errorPrefix);
}

// Opens the connection when needed and brings the schema to our version. Throws AppException.
// Returns whether the file keeps `outbox_counts` (not known of a newer file, which is left as it is).
bool prepareConnection(QSqlDatabase &db, const QString &path) {
    const QString openFailed = u"تعذر فتح قاعدة البيانات المحلية: "_s;
    const QString upgradeFailed = u"تعذر تحديث قاعدة البيانات المحلية: "_s;
    if (!db.isOpen()) {
        db.setDatabaseName(path);
        // Another process on the same file (a second window, a recovery run) waits briefly instead
        // of failing at once.
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (!db.open())
            throw AppException(openFailed + db.lastError().text());
    }
    QSqlQuery q(db);
    desktopSqlExecDirect(q, u"PRAGMA journal_mode=WAL"_s, openFailed);
    desktopSqlExecDirect(q, u"PRAGMA synchronous=NORMAL"_s, openFailed);
    // A checkpoint copies the WAL back into the file and flushes both to disk (several fsyncs, 10 to
    // 25 ms) inside whichever commit crosses the limit, on the UI thread. SQLite's 1000 pages are
    // crossed every 200 or so outbox deletes during a sync pass; 10000 make the stall ten times rarer.
    // The WAL file is cut back to 4 MB whenever it starts over.
    desktopSqlExecDirect(q, u"PRAGMA wal_autocheckpoint=10000"_s, openFailed);
    desktopSqlExecDirect(q, u"PRAGMA journal_size_limit=4194304"_s, openFailed);
    desktopSqlExecDirect(q, u"PRAGMA recursive_triggers=ON"_s, openFailed);
    desktopSqlExecDirect(q, u"PRAGMA user_version"_s, openFailed);
    const int version = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    // A newer file (version above ours) is used as it is: no downgrade step exists.
    if (version > DesktopLocalDatabase::kSchemaVersion)
        return false;
    if (version == DesktopLocalDatabase::kSchemaVersion) {
        ensureLookupIndex(q, openFailed);
        return true;
    }
    if (!db.transaction())
        throw AppException(upgradeFailed + db.lastError().text());
    try {
        if (version < 1) {
            desktopSqlExecDirect(q,
                                 u"CREATE TABLE IF NOT EXISTS outbox ("
                                 "id TEXT NOT NULL PRIMARY KEY, "
                                 "type TEXT NOT NULL, "
                                 "status TEXT NOT NULL, "
                                 "created_at TEXT NOT NULL, "
                                 "attempts INTEGER NOT NULL DEFAULT 0, "
                                 "last_error TEXT, "
                                 "payload TEXT NOT NULL)"_s,
                                 upgradeFailed);
            desktopSqlExecDirect(
                q, u"CREATE INDEX IF NOT EXISTS idx_outbox_pending ON outbox (status, created_at)"_s,
                upgradeFailed);
        }
        // Version 1 files hold only the outbox (CREATE ... IF NOT EXISTS: harmless on version 2).
        desktopSqlExecDirect(q,
                             u"CREATE TABLE IF NOT EXISTS sync_kv ("
                             "cache_key TEXT NOT NULL PRIMARY KEY, "
                             "payload TEXT NOT NULL, "
                             "updated_at TEXT NOT NULL)"_s,
                             upgradeFailed);
        ensureLookupIndex(q, upgradeFailed);
        // Version 2 files count with COUNT(*).
        createOutboxCounts(q, upgradeFailed);
        desktopSqlExecDirect(
            q, u"PRAGMA user_version = "_s + QString::number(DesktopLocalDatabase::kSchemaVersion),
            upgradeFailed);
        q.finish();
        if (!db.commit())
            throw AppException(upgradeFailed + db.lastError().text());
    } catch (...) {
        db.rollback();
        throw;
    }
    return true;
}

} // namespace

QSqlDatabase DesktopLocalDatabase::openAndMigrate() {
    initSqliteAccess();
    const QString folder = supportFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw AppException(u"تعذر إنشاء مجلد بيانات البرنامج: "_s + QDir::toNativeSeparators(folder));
    const QString path = QDir(folder).filePath(kFileName);
    // One connection per file: opening the same path again yields the same connection.
    const QString name = u"velmora_desktop_db:"_s + QFileInfo(path).absoluteFilePath();
    m_connectionName = name;
    std::optional<AppException> failure;
    {
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(kDriver, name);
        try {
            m_keepsOutboxCounts = prepareConnection(db, path);
        } catch (const AppException &e) {
            failure = e;
        } catch (const std::exception &e) {
            failure = AppException(u"تعذر فتح قاعدة البيانات المحلية: "_s + QString::fromUtf8(e.what()));
        }
    }
    if (failure) {
        // Dropped, so the next use tries again from the start; the file itself is left untouched.
        close();
        throw *failure;
    }
    return QSqlDatabase::database(name, false);
}

QCoro::Task<void> DesktopLocalDatabase::_importLegacyOutbox(QSqlDatabase db) {
    const QString legacyPath = QDir(supportFolder()).filePath(kLegacyOutboxFileName);
    if (!QFile::exists(legacyPath))
        co_return;

    // Outside the import's guard: a failing count reaches the caller of database().
    QSqlQuery count(db);
    desktopSqlExec(count, u"SELECT COUNT(*) AS c FROM outbox"_s);
    const qint64 existing = count.next() ? parseDecimalInt(count.value(0).toString()).value_or(0) : 0;
    count.finish();

    if (existing == 0) {
        QFile file(legacyPath);
        if (!file.open(QIODevice::ReadOnly))
            co_return; // stays in place; tried again at the next open
        const QByteArray bytes = file.readAll();
        file.close();
        const QString text = QString::fromUtf8(bytes);
        if (!text.trimmed().isEmpty()) {
            const std::optional<Json> decoded = parseJson(text);
            if (!decoded)
                co_return; // not JSON: left where it is, nothing imported
            if (decoded->is_array()) {
                std::vector<LegacyRow> rows;
                bool needsKey = false;
                for (const Json &element : *decoded) {
                    if (!element.is_object())
                        continue;
                    const std::optional<QString> id = jsonOptText(element, "id");
                    if (!id || id->isEmpty())
                        continue;
                    const Json &payload = jsonAt(element, "payload");
                    if (!payload.is_object())
                        continue;
                    LegacyRow row;
                    row.id = *id;
                    row.type = jsonOptText(element, "type").value_or(u""_s);
                    row.status = jsonOptText(element, "status").value_or(u"pending"_s);
                    row.createdAt = jsonOptText(element, "created_at").value_or(nowLocalTimestampText());
                    const Json &attempts = jsonAt(element, "attempts");
                    row.attempts = jsonIntOrNumericText(attempts).value_or(0);
                    if (auto lastError = jsonOptText(element, "last_error"))
                        row.lastError = *lastError;
                    else
                        row.lastError = QVariant(QMetaType::fromType<QString>());
                    row.payload = payload;
                    if (jsonAt(jsonAt(payload, "body"), "password").is_null() == false)
                        needsKey = true;
                    rows.push_back(std::move(row));
                }
                // The key is fetched before the transaction: nothing waits while it is open.
                std::optional<QByteArray> key;
                if (needsKey)
                    key = co_await m_cipher->key(true);
                for (LegacyRow &row : rows) {
                    if (DesktopOutboxPasswordCipher::sealPayload(row.payload, key) ==
                            DesktopOutboxPasswordCipher::SealResult::passwordDropped &&
                        row.lastError.isNull())
                        row.lastError = desktopOutboxPasswordLostMessage();
                }
                if (!db.transaction())
                    co_return;
                try {
                    QSqlQuery insert(db);
                    for (const LegacyRow &row : rows) {
                        desktopSqlExec(insert,
                                       u"INSERT OR IGNORE INTO outbox "
                                       "(id, type, status, created_at, attempts, last_error, payload) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
                                       {row.id, row.type, row.status, row.createdAt, row.attempts,
                                        row.lastError, toJsonText(row.payload)});
                    }
                    insert.finish();
                    if (!db.commit())
                        throw AppException(db.lastError().text());
                } catch (const std::exception &e) {
                    db.rollback();
                    qDebug().noquote() << "DesktopLocalDatabase: legacy outbox import failed:" << e.what();
                    co_return;
                }
            }
        }
    }

    // Handled (or not to be imported): move it aside. Failures here are ignored.
    removeLegacyPasswords(legacyPath);
    const QString target = legacyPath + kLegacyMovedSuffix;
    if (QFile::exists(target))
        QFile::remove(target);
    QFile::rename(legacyPath, target);
}

QCoro::Task<QString> DesktopLocalDatabase::backupDatabaseToDocuments() {
    const QString documents = documentsFolder();
    if (documents.isEmpty())
        throw AppException(u"تعذر تحديد مجلد المستندات."_s);
    const QString folder = QDir(documents).filePath(kBackupFolderName);
    if (!QDir().mkpath(folder))
        throw AppException(u"تعذر إنشاء مجلد النسخ الاحتياطية: "_s + QDir::toNativeSeparators(folder));
    // C locale: Western digits whatever the user's locale.
    const QString stamp = QLocale::c().toString(Clock::instance().now(), u"yyyyMMdd_HHmmss"_s);
    const QString path = QDir(folder).filePath(u"desktop_db_backup_"_s + stamp + u".db"_s);

    QSqlDatabase db = co_await database();
    // The path is ours, not user input; still written as a proper SQL literal (quotes doubled).
    QString literal = QDir::cleanPath(path);
    literal.replace(u'\\', u'/');
    literal.replace(u"'"_s, u"''"_s);
    QSqlQuery q(db);
    if (!q.exec(u"VACUUM INTO '"_s + literal + u"'"_s)) {
        QString detail = q.lastError().databaseText().trimmed();
        if (detail.isEmpty())
            detail = q.lastError().text();
        throw AppException(u"تعذر نسخ قاعدة البيانات إلى "_s + QDir::toNativeSeparators(path) + u": "_s +
                           detail);
    }
    co_return QDir::toNativeSeparators(path);
}

} // namespace velmora
