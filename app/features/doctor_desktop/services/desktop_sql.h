// Small helpers shared by the stores over the local database: statements that throw on failure.
#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace velmora {

// Prepares and runs a statement with bound positional values; throws AppException on failure.
void desktopSqlExec(QSqlQuery &query, const QString &sql, const QVariantList &values = {});
// Runs an unprepared statement (pragmas, DDL); throws AppException on failure, its message starting
// with `errorPrefix` when one is given.
void desktopSqlExecDirect(QSqlQuery &query, const QString &sql, const QString &errorPrefix = {});

// Runs a prepared statement (see DesktopLocalDatabase::statement) with positional values; throws
// AppException on failure.
void desktopSqlRun(QSqlQuery &query, const QVariantList &values = {});

// Resets a kept statement when the scope ends, so no read stays open on the file.
class DesktopStatementScope {
  public:
    explicit DesktopStatementScope(QSqlQuery &query) : m_query(query) {}
    ~DesktopStatementScope() { m_query.finish(); }
    DesktopStatementScope(const DesktopStatementScope &) = delete;
    DesktopStatementScope &operator=(const DesktopStatementScope &) = delete;

  private:
    QSqlQuery &m_query;
};

// A store's lock. The stores run every SQLite call synchronously on the UI thread, so a critical
// section never suspends and no other coroutine can be waiting; re-entering means that rule was broken.
class DesktopStoreCriticalSection {
  public:
    explicit DesktopStoreCriticalSection(bool &held);
    ~DesktopStoreCriticalSection() { m_held = false; }
    DesktopStoreCriticalSection(const DesktopStoreCriticalSection &) = delete;
    DesktopStoreCriticalSection &operator=(const DesktopStoreCriticalSection &) = delete;

  private:
    bool &m_held;
};

} // namespace velmora
