/*
 * Backs the sync tests with a secure store kept in a JSON file and with a direct SQLite
 * connection. Each store call reads the whole file again, and write and remove then replace it, so
 * the object caches nothing and another process sees the last committed values. SQL failures
 * surface as std::runtime_error.
 */
#include "sync_test_env.h"

#include <QSaveFile>
#include <QSqlError>
#include <QUuid>

#include <stdexcept>

namespace velmora::test {

namespace {
Json readSecrets(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Json::object();
    auto parsed = parseJson(f.readAll());
    // Unparsable text or a non-object reads as no secrets, just like a missing file.
    return parsed && parsed->is_object() ? *parsed : Json::object();
}
void writeSecrets(const QString &path, const Json &secrets) {
    // QSaveFile replaces the target only in commit(), so a process killed midway leaves the
    // previous secrets intact.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the test secrets file");
    f.write(toJsonBytes(secrets));
    if (!f.commit())
        throw std::runtime_error("cannot write the test secrets file");
}
} // namespace

QCoro::Task<std::optional<QString>> FileSecureStore::read(const QString &key) {
    co_return jsonOptText(readSecrets(m_path), toStd(key).c_str());
}

QCoro::Task<void> FileSecureStore::write(const QString &key, const QString &value) {
    Json secrets = readSecrets(m_path);
    secrets[toStd(key)] = toStd(value);
    writeSecrets(m_path, secrets);
    co_return;
}

QCoro::Task<void> FileSecureStore::remove(const QString &key) {
    Json secrets = readSecrets(m_path);
    secrets.erase(toStd(key));
    writeSecrets(m_path, secrets);
    co_return;
}

// Qt registers connections by name for the whole process; the UUID lets several RawDb objects
// coexist.
RawDb::RawDb(const QString &path) : m_name(QStringLiteral("raw_") + QUuid::createUuid().toString()) {
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    if (!m_db.open())
        throw std::runtime_error(m_db.lastError().text().toStdString());
}

RawDb::~RawDb() {
    m_db.close();
    // The handle must be released first, or removeDatabase() finds the connection still in use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlQuery RawDb::exec(const QString &sql, const QVariantList &values) {
    QSqlQuery q(m_db);
    if (!q.prepare(sql))
        throw std::runtime_error(
            QString(QStringLiteral("prepare: ") + q.lastError().text() + QStringLiteral(" in ") + sql)
                .toStdString());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw std::runtime_error(
            QString(QStringLiteral("exec: ") + q.lastError().text() + QStringLiteral(" in ") + sql)
                .toStdString());
    return q;
}

QVariant RawDb::scalar(const QString &sql, const QVariantList &values) {
    QSqlQuery q = exec(sql, values);
    // A null QVariant means either no row or an SQL NULL.
    return q.next() ? q.value(0) : QVariant();
}

} // namespace velmora::test
