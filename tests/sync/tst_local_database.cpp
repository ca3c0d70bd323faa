// The local database over real SQLite files: schema creation and upgrade, the legacy outbox
// import, backups, and damaged files.
#include "core/network/server_call_failure.h"
#include "features/doctor_desktop/services/desktop_outbox_password_cipher.h"
#include "support/test_helpers.h"
#include "sync_test_env.h"

#include <QSqlRecord>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Lists the schema as sorted "type:name" strings, so comparisons do not depend on creation order.
// The filter leaves out SQLite's own objects, such as the automatic index behind a TEXT primary
// key.
QStringList schemaObjects(RawDb &raw) {
    QStringList names;
    QSqlQuery q = raw.exec(
        u"SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1"_s);
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// Creates the parent folder first, because a fresh SyncEnv has no support folder until something
// makes it. The file is closed on return, so its bytes are in place before the database is opened.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so a check that some text is absent also passes
// when the file is missing; pair it with a check of the content.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens the database through the class under test, which is what creates, upgrades or imports.
// QVERIFY cannot be used in a function that returns a value, so a failure aborts the whole run;
// tests that expect a failure await database() themselves.
QSqlDatabase openDb(SyncEnv &env) {
    auto out = await(env.db->database());
    if (!out.ok())
        qFatal("database() failed");
    return *out.value;
}

} // namespace

// Checks what opening, importing and backing up do to the files on disk. The usual path is to
// prepare files in a fresh SyncEnv, open them with openDb, and look at the result through RawDb, a
// second connection that bypasses the stores. Calling env.reopen() before another openDb stands
// for the next start of the program on the same files. Slots ending in _data supply the rows for
// the test of the same name.
class TestLocalDatabase : public QObject {
    Q_OBJECT
  private slots:
    void firstStartCreatesEverythingAndSecondStartNothing();
    void versionOneFileGainsSyncKvAndKeepsRows();
    void newerVersionOpensAsIs();
    void lookupIndexHoldsRegistrationsOnly_data();
    void lookupIndexHoldsRegistrationsOnly();
    void walJournalAndNormalSync();
    void initSqliteAccessDoesNotOpenTheFile();
    void legacyImport_data();
    void legacyImport();
    void legacyRegistrationPasswordIsSealedOnImport();
    void legacyBackupKeepsNoPassword_data();
    void legacyBackupKeepsNoPassword();
    void backupWritesCompactCopyUnderDocuments_data();
    void backupWritesCompactCopyUnderDocuments();
    void backupFailuresReachTheCaller_data();
    void backupFailuresReachTheCaller();
    void damagedFileIsReportedAndLeftAlone();
};

void TestLocalDatabase::firstStartCreatesEverythingAndSecondStartNothing() {
    SyncEnv env;
    QVERIFY(!QDir(env.supportFolder()).exists());
    openDb(env);
    QVERIFY(QFile::exists(env.dbPath()));
    {
        // The block ends this raw connection before env.reopen(), so the second start does not
        // share the file with it.
        RawDb raw(env.dbPath());
        QCOMPARE(
            schemaObjects(raw),
            (QStringList{u"index:idx_outbox_pending"_s, u"index:idx_outbox_pending_type"_s, u"table:outbox"_s,
                         u"table:outbox_counts"_s, u"table:sync_kv"_s, u"trigger:outbox_counts_delete"_s,
                         u"trigger:outbox_counts_insert"_s, u"trigger:outbox_counts_status"_s}));
        QCOMPARE(raw.scalar(u"PRAGMA user_version"_s).toInt(), 3);
        // The row leaves out attempts, so the 0 read after the second start comes from the
        // column's default.
        raw.exec(
            u"INSERT INTO outbox (id, type, status, created_at, payload) VALUES ('r1', 'queue_call', 'pending', 't', '{}')"_s);
    }
    env.reopen();
    openDb(env);
    RawDb raw(env.dbPath());
    // The same eight objects as above, two indexes, three tables and three triggers: the second
    // start neither added nor dropped one.
    QCOMPARE(schemaObjects(raw).size(), 8);
    QCOMPARE(raw.scalar(u"SELECT COUNT(*) FROM outbox"_s).toInt(), 1);
    QCOMPARE(raw.scalar(u"SELECT attempts FROM outbox"_s).toInt(), 0);
}

void TestLocalDatabase::lookupIndexHoldsRegistrationsOnly_data() {
    // The index as a file of the current version holds it before this open.
    QTest::addColumn<QString>("before");
    // An empty value keeps the index as just created, "-" drops it, and other text is the
    // statement that replaces it.
    QTest::newRow("as made now") << QString();
    QTest::newRow("over every row, as earlier builds made it")
        << u"CREATE INDEX idx_outbox_pending_type ON outbox (status, type, created_at)"_s;
    QTest::newRow("missing") << u"-"_s;
}

// The first open already stamps the file with the current version, so the second open has to put
// the index right without any version step to trigger it.
void TestLocalDatabase::lookupIndexHoldsRegistrationsOnly() {
    QFETCH(QString, before);
    SyncEnv env;
    openDb(env);
    {
        RawDb raw(env.dbPath());
        raw.exec(
            u"INSERT INTO outbox (id, type, status, created_at, payload) VALUES "
            "('q', 'queue_call', 'pending', 't1', '{}'), ('r', 'create_patient', 'pending', 't2', '{}')"_s);
        if (!before.isEmpty()) {
            raw.exec(u"DROP INDEX idx_outbox_pending_type"_s);
            if (before != u"-")
                raw.exec(before);
        }
    }
    env.reopen();
    openDb(env);
    RawDb raw(env.dbPath());
    // SQLite keeps the statement as text, so this comparison is exact down to the spacing. The
    // count after it names the index with INDEXED BY, which makes SQLite refuse the query if that
    // index cannot serve it.
    QCOMPARE(raw.scalar(u"SELECT sql FROM sqlite_master WHERE name = 'idx_outbox_pending_type'"_s).toString(),
             u"CREATE INDEX idx_outbox_pending_type ON outbox (status, type, created_at) "
             "WHERE type = 'create_patient'"_s);
    // Only the registration is in it, and the rows are all still there.
    QCOMPARE(raw.scalar(u"SELECT COUNT(*) FROM outbox INDEXED BY idx_outbox_pending_type "
                        "WHERE status = 'pending' AND type = 'create_patient'"_s)
                 .toInt(),
             1);
    QCOMPARE(raw.scalar(u"SELECT COUNT(*) FROM outbox"_s).toInt(), 2);
    // The queue call is older (t1 against t2), yet the registration must come out first: pending
    // create_patient rows go ahead of older rows of another type.
    auto next = await(env.outbox->peekNextPending());
    QVERIFY(next.ok() && next.value->has_value());
    QCOMPARE(jsonText(**next.value, "id"), u"r"_s);
}

void TestLocalDatabase::versionOneFileGainsSyncKvAndKeepsRows() {
    SyncEnv env;
    // SQLite creates a missing file but not a missing folder, and here the raw connection comes
    // before the database class has made one.
    QDir().mkpath(env.supportFolder());
    {
        RawDb raw(env.dbPath());
        raw.exec(
            u"CREATE TABLE outbox (id TEXT NOT NULL PRIMARY KEY, type TEXT NOT NULL, status TEXT NOT NULL, "
            "created_at TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT, payload TEXT NOT NULL)"_s);
        // Two attempts differ from the column default of 0, so the check at the end can tell a
        // kept value from a row that was written anew.
        raw.exec(
            u"INSERT INTO outbox VALUES ('old', 'queue_call', 'pending', '2024-01-01T10:00:00.000', 2, NULL, "
            "'{\"queue_id\":4,\"is_secretary\":false}')"_s);
        raw.exec(u"PRAGMA user_version = 1"_s);
    }
    // This open has to take the file from version 1 to 3, adding sync_kv and outbox_counts around
    // the existing outbox table.
    openDb(env);
    RawDb raw(env.dbPath());
    QVERIFY(schemaObjects(raw).contains(u"table:sync_kv"_s));
    QVERIFY(schemaObjects(raw).contains(u"table:outbox_counts"_s));
    QCOMPARE(raw.scalar(u"PRAGMA user_version"_s).toInt(), 3);
    auto row = await(env.outbox->getRowById(u"old"_s));
    QVERIFY(row.ok() && row.value->has_value());
    QCOMPARE(jsonText(**row.value, "type"), u"queue_call"_s);
    QCOMPARE(_jsonInt(jsonAt(**row.value, "attempts")), 2);
}

// Version 5 is above the 3 that this program writes. The open must succeed without lowering the
// number or adding its own tables, which is why the exact object list is compared.
void TestLocalDatabase::newerVersionOpensAsIs() {
    SyncEnv env;
    QDir().mkpath(env.supportFolder());
    {
        RawDb raw(env.dbPath());
        raw.exec(u"CREATE TABLE future_table (x INTEGER)"_s);
        raw.exec(u"PRAGMA user_version = 5"_s);
    }
    openDb(env);
    RawDb raw(env.dbPath());
    QCOMPARE(raw.scalar(u"PRAGMA user_version"_s).toInt(), 5);
    QCOMPARE(schemaObjects(raw), QStringList{u"table:future_table"_s});
}

void TestLocalDatabase::walJournalAndNormalSync() {
    SyncEnv env;
    // The check runs on the connection that the class itself opened: synchronous is a setting of
    // the connection, so a RawDb would report its own value. WAL mode, in contrast, is stored in
    // the file.
    QSqlDatabase db = openDb(env);
    QSqlQuery q(db);
    QVERIFY(q.exec(u"PRAGMA journal_mode"_s) && q.next());
    QCOMPARE(q.value(0).toString(), u"wal"_s);
    QVERIFY(q.exec(u"PRAGMA synchronous"_s) && q.next());
    QCOMPARE(q.value(0).toInt(), 1); // NORMAL
}

void TestLocalDatabase::initSqliteAccessDoesNotOpenTheFile() {
    SyncEnv env;
    // Called twice to show that a repeat does no harm; the file appears only once database() is
    // awaited.
    DesktopLocalDatabase::initSqliteAccess();
    DesktopLocalDatabase::initSqliteAccess();
    QVERIFY(!QFile::exists(env.dbPath()));
}

void TestLocalDatabase::legacyImport_data() {
    QTest::addColumn<QByteArray>("legacy");
    QTest::addColumn<bool>("outboxHasRow");
    QTest::addColumn<QStringList>("expectedRows"); // "id:type:status:attempts:last_error"
    QTest::addColumn<bool>("movedAside");

    // The first "a" is kept and its later duplicate dropped, as are rows with an empty or missing
    // id, a payload that is no object, and the bare 5. Attempts "3" given as text becomes 3, while
    // 2.5 falls back to 0. The numeric id 7 becomes text and sorts before "a", with an empty type
    // and the default status.
    QTest::newRow("valid rows imported, bad ones dropped")
        << QByteArray(R"([
            {"id":"a","type":"queue_call","created_at":"2024-01-01T08:00:00.000","payload":{"queue_id":3,"is_secretary":false}},
            {"id":"","type":"queue_call","payload":{}},
            {"type":"queue_call","payload":{}},
            {"id":"c","type":"queue_call","payload":"not an object"},
            5,
            {"id":"d","type":"write_prescription","status":"failed","attempts":"3","last_error":"HTTP 500","payload":{"body":{"patient_name":"x"}}},
            {"id":7,"attempts":2.5,"payload":{}},
            {"id":"a","type":"duplicate","payload":{}}
          ])")
        << false
        << QStringList{u"7::pending:0:"_s, u"a:queue_call:pending:0:"_s,
                       u"d:write_prescription:failed:3:HTTP 500"_s}
        << true;
    // One existing row is enough to skip the import: "z" must not appear, yet the legacy file is
    // still moved aside.
    QTest::newRow("outbox already holds a row")
        << QByteArray(R"([{"id":"z","type":"queue_call","payload":{}}])") << true
        << QStringList{u"existing:queue_call:pending:0:"_s} << true;
    // Text cut off in the middle may still hold rows, so the file stays where it is and the older
    // backup is not touched. Blank text and valid JSON that is no array are moved aside instead.
    QTest::newRow("not JSON stays in place")
        << QByteArray("[{\"id\": \"a\", ") << false << QStringList{} << false;
    QTest::newRow("blank file moved aside") << QByteArray("  \n\t ") << false << QStringList{} << true;
    QTest::newRow("not an array moved aside")
        << QByteArray(R"({"id":"a","payload":{}})") << false << QStringList{} << true;
}

void TestLocalDatabase::legacyImport() {
    QFETCH(QByteArray, legacy);
    QFETCH(bool, outboxHasRow);
    QFETCH(QStringList, expectedRows);
    QFETCH(bool, movedAside);

    SyncEnv env;
    const QString legacyPath =
        QDir(env.supportFolder()).filePath(DesktopLocalDatabase::kLegacyOutboxFileName);
    const QString bakPath = legacyPath + u".migrated.bak"_s;
    // The first open creates the table that the insert needs. It has to come before the legacy
    // file is written, or that open would already import it; reopen() then makes the openDb below
    // a fresh start.
    if (outboxHasRow) {
        openDb(env);
        RawDb(env.dbPath())
            .exec(
                u"INSERT INTO outbox (id, type, status, created_at, payload) VALUES ('existing', 'queue_call', 'pending', 't', '{}')"_s);
        env.reopen();
    }
    writeFile(legacyPath, legacy);
    // A backup from an earlier run is already there, with content of its own, so the end of the
    // test can tell replaced from untouched.
    writeFile(bakPath, "older backup");

    openDb(env);

    QStringList rows;
    {
        RawDb raw(env.dbPath());
        QSqlQuery q = raw.exec(
            u"SELECT id, type, status, attempts, COALESCE(last_error, ''), created_at FROM outbox ORDER BY id"_s);
        while (q.next()) {
            // COALESCE turns a missing last_error into empty text, so a row without one ends in a
            // colon, as in "a:queue_call:pending:0:".
            rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString(), q.value(4).toString()}
                        .join(u':');
            // Some legacy rows carry no created_at, so its value is not compared; it just has to
            // be filled in.
            QVERIFY(!q.value(5).toString().isEmpty());
        }
    }
    QCOMPARE(rows, expectedRows);
    QCOMPARE(QFile::exists(legacyPath), !movedAside);
    if (movedAside)
        QCOMPARE(readFile(bakPath), legacy); // the older backup was replaced
    else
        QCOMPARE(readFile(bakPath), QByteArray("older backup"));
}

void TestLocalDatabase::legacyRegistrationPasswordIsSealedOnImport() {
    SyncEnv env;
    const QString legacyPath =
        QDir(env.supportFolder()).filePath(DesktopLocalDatabase::kLegacyOutboxFileName);
    writeFile(legacyPath, R"([{"id":"1714551234567890_5","type":"create_patient","status":"pending",
        "payload":{"is_secretary":true,"body":{"name":"علي","phone":"07711112222","password":"Legacy-Secret-77","gender":"male"}}}])");
    openDb(env);
    // The search covers the WAL as well, where freshly imported rows may still sit, and runs while
    // the database is open.
    QVERIFY(!env.diskBytes().contains("Legacy-Secret-77"));
    // Reading through the store has to unseal the password: the body must come back with the same
    // members in the same order as in the legacy file.
    auto row = await(env.outbox->getRowById(u"1714551234567890_5"_s));
    QVERIFY(row.ok() && row.value->has_value());
    const Json body = jsonAt(jsonAt(**row.value, "payload"), "body");
    QCOMPARE(toJsonText(body),
             uR"({"name":"علي","phone":"07711112222","password":"Legacy-Secret-77","gender":"male"})"_s);
    QVERIFY(!(*row.value)->contains("last_error"));
}

void TestLocalDatabase::legacyBackupKeepsNoPassword_data() {
    QTest::addColumn<bool>("outboxHasRow");
    // The password must go from the backup in both cases, also when the rows are not imported at
    // all.
    QTest::newRow("imported") << false;
    QTest::newRow("outbox already holds a row") << true;
}

void TestLocalDatabase::legacyBackupKeepsNoPassword() {
    QFETCH(bool, outboxHasRow);
    SyncEnv env;
    const QString legacyPath =
        QDir(env.supportFolder()).filePath(DesktopLocalDatabase::kLegacyOutboxFileName);
    const QString bakPath = legacyPath + u".migrated.bak"_s;
    if (outboxHasRow) {
        openDb(env);
        RawDb(env.dbPath())
            .exec(
                u"INSERT INTO outbox (id, type, status, created_at, payload) VALUES ('existing', 'queue_call', 'pending', 't', '{}')"_s);
        env.reopen();
    }
    // The second password sits directly in the payload of a queue call, so removing it from
    // registration bodies alone would not be enough.
    writeFile(legacyPath, R"([
        {"id":"r1","type":"create_patient","payload":{"is_secretary":false,"body":{"name":"علي","password":"Legacy-Secret-77","gender":"male"}}},
        {"id":"r2","type":"queue_call","payload":{"queue_id":3,"password":"Other-Secret-9"}}
      ])");
    openDb(env);

    QVERIFY(!QFile::exists(legacyPath));
    const QByteArray bak = readFile(bakPath);
    QVERIFY(!bak.contains("Secret"));
    // Everything else of the file is kept.
    const std::optional<Json> kept = parseJson(bak);
    QVERIFY(kept);
    // Comparing the whole text shows that the two password members are gone and that everything
    // else, including the order of members, has stayed.
    QCOMPARE(
        toJsonText(*kept),
        uR"([{"id":"r1","type":"create_patient","payload":{"is_secretary":false,"body":{"name":"علي","gender":"male"}}},{"id":"r2","type":"queue_call","payload":{"queue_id":3}}])"_s);
    // The backup must be the sole file left with outbox_v1 in its name, so no other copy under
    // that name can still hold the passwords.
    QCOMPARE(QDir(env.supportFolder()).entryList(QDir::Files).filter(u"outbox_v1"_s),
             QStringList{QFileInfo(bakPath).fileName()});
    if (!outboxHasRow) {
        // The import itself still carries the password, sealed in the database.
        auto row = await(env.outbox->getRowById(u"r1"_s));
        QVERIFY(row.ok() && row.value->has_value());
        QCOMPARE(jsonText(jsonAt(jsonAt(**row.value, "payload"), "body"), "password"), u"Legacy-Secret-77"_s);
    }
}

void TestLocalDatabase::backupWritesCompactCopyUnderDocuments_data() {
    QTest::addColumn<QString>("documentsName");
    QTest::newRow("plain") << u"Documents"_s;
    // A quote ends an SQL string literal, so a path with one in it would break a statement that
    // included it unescaped.
    QTest::newRow("single quote in the path") << u"O'Brien's docs"_s;
    QTest::newRow("Arabic and spaces") << u"المستندات الخاصة"_s;
}

void TestLocalDatabase::backupWritesCompactCopyUnderDocuments() {
    QFETCH(QString, documentsName);
    // The backup's name comes from the clock: 08:15:02 on 1 March 2024 gives 20240301_081502.
    // Holding the clock still makes the full path predictable.
    FixedClock clock(QDateTime(QDate(2024, 3, 1), QTime(8, 15, 2)));
    SyncEnv env;
    const QString documents = env.dir.filePath(documentsName);
    // SyncEnv has a fixed documents folder, so the database is replaced by one with the folder
    // under test. The outbox was built on the old database and has to be rebuilt before it is
    // used.
    env.db = std::make_unique<DesktopLocalDatabase>(env.secure.get(), env.supportFolder(), documents);
    env.outbox = std::make_unique<DesktopOutboxStore>(*env.db, *env.status);
    QVERIFY(!awaitVoid(env.outbox->enqueueQueueCall(false, 12)));

    auto out = await(env.db->backupDatabaseToDocuments());
    QVERIFY2(out.ok(), "backup failed");
    const QString expected = QDir::toNativeSeparators(
        QDir(documents).filePath(u"ZAN_DOCTOR_Backups/desktop_db_backup_20240301_081502.db"_s));
    QCOMPARE(*out.value, expected);
    QVERIFY(QFile::exists(expected));
    // The copy is opened by itself, so the queued row and the schema version must both be in that
    // one file.
    RawDb copy(expected);
    QCOMPARE(copy.scalar(u"SELECT COUNT(*) FROM outbox WHERE type = 'queue_call'"_s).toInt(), 1);
    QCOMPARE(copy.scalar(u"PRAGMA user_version"_s).toInt(), 3);
}

void TestLocalDatabase::backupFailuresReachTheCaller_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("backup folder cannot be created") << u"folder"_s;
    QTest::newRow("a file of the same name exists") << u"existing"_s;
}

void TestLocalDatabase::backupFailuresReachTheCaller() {
    QFETCH(QString, fault);
    FixedClock clock(QDateTime(QDate(2024, 3, 1), QTime(8, 15, 2)));
    SyncEnv env;
    // Both faults depend on the exact path: a plain file named like the backup folder keeps the
    // folder from being made, and a file with the name for this very second occupies the target.
    const QString backups = QDir(env.documentsFolder()).filePath(u"ZAN_DOCTOR_Backups"_s);
    const QString target = QDir(backups).filePath(u"desktop_db_backup_20240301_081502.db"_s);
    if (fault == u"folder"_s)
        writeFile(backups, "a file where the folder should be");
    else
        writeFile(target, "an older copy of the same second");

    auto out = await(env.db->backupDatabaseToDocuments());
    // errorAs gives nothing both for success and for an error of another type, so one check proves
    // that the backup failed and that it failed as an AppException.
    auto error = errorAs<AppException>(out.error);
    QVERIFY(error.has_value());
    QVERIFY(!error->message().isEmpty());
    QVERIFY2(error->message().contains(u"تعذر"_s), qPrintable(error->message()));
    // A name clash must end in an error and not in overwriting the earlier backup.
    if (fault == u"existing"_s)
        QCOMPARE(readFile(target), QByteArray("an older copy of the same second"));
}

void TestLocalDatabase::damagedFileIsReportedAndLeftAlone() {
    SyncEnv env;
    // The file is longer than 8192 bytes and starts with plain text instead of SQLite's header, so
    // it can be taken neither for a new empty database nor for a valid one.
    QByteArray garbage(8192, 'x');
    garbage.prepend("this is not a database file at all");
    writeFile(env.dbPath(), garbage);

    // Awaited directly, because openDb would abort the run on the failure expected here.
    auto out = await(env.db->database());
    auto error = errorAs<AppException>(out.error);
    QVERIFY(error.has_value());
    QVERIFY2(error->message().startsWith(u"تعذر فتح قاعدة البيانات المحلية"_s), qPrintable(error->message()));
    // Stores built on it fail their own operation the same way; nothing is overwritten.
    QVERIFY(errorAs<AppException>(awaitVoid(env.outbox->enqueueQueueCall(false, 3))).has_value());
    auto count = await(env.outbox->pendingCount());
    QVERIFY(!count.ok());
    // By now an open, an enqueue and a count have each failed on this file, and its bytes must
    // still be the ones written at the start.
    QCOMPARE(readFile(env.dbPath()), garbage);
}

// Runs without a display but with a core application, whose event loop the awaited tasks need. The
// moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestLocalDatabase)
#include "tst_local_database.moc"
