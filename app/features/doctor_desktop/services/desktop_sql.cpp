/*
 * Runs SQL on a query supplied by the caller and turns a false result from Qt into an
 * AppException. Statements are prepared and bound, rebound after an earlier prepare, or executed
 * as raw text, and their failures meet in one helper that builds the message. The lock constructor
 * works on a flag it only borrows.
 */
#include "desktop_sql.h"

#include "core/network/server_call_failure.h"

#include <QSqlError>

#include <stdexcept>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {
[[noreturn]] void fail(const QSqlQuery &query, const QString &prefix = {}) {
    const QSqlError error = query.lastError();
    QString detail = error.databaseText().trimmed();
    // Errors raised by the driver layer may carry no database text, so the combined text stands
    // in.
    if (detail.isEmpty())
        detail = error.text().trimmed();
    throw AppException((prefix.isEmpty() ? u"خطأ في قاعدة البيانات المحلية: "_s : prefix) + detail);
}
} // namespace

void desktopSqlExec(QSqlQuery &query, const QString &sql, const QVariantList &values) {
    if (!query.prepare(sql))
        fail(query);
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        fail(query);
}

void desktopSqlRun(QSqlQuery &query, const QVariantList &values) {
    // Binding by index overwrites the previous run's values, so a kept statement can run again
    // without another prepare.
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(static_cast<int>(i), values.at(i));
    if (!query.exec())
        fail(query);
}

void desktopSqlExecDirect(QSqlQuery &query, const QString &sql, const QString &errorPrefix) {
    if (!query.exec(sql))
        fail(query, errorPrefix);
}

DesktopStoreCriticalSection::DesktopStoreCriticalSection(bool &held) : m_held(held) {
    // Throwing before the flag is set leaves it true for the outer holder, since no destructor
    // runs for a failed construction.
    if (m_held)
        throw std::logic_error("store lock re-entered: a critical section suspended");
    m_held = true;
}

} // namespace velmora
