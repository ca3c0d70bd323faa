#include "sync_test_env.h"

#include <QSqlError>
#include <QUuid>

#include <stdexcept>

namespace velmora::test {

RawDb::RawDb(const QString &path) : m_name(QStringLiteral("raw_") + QUuid::createUuid().toString()) {
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    if (!m_db.open())
        throw std::runtime_error(m_db.lastError().text().toStdString());
}

RawDb::~RawDb() {
    m_db.close();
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
    return q.next() ? q.value(0) : QVariant();
}

} // namespace velmora::test
