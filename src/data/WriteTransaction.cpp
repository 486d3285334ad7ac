#include "WriteTransaction.h"

#include "DatabaseConnection.h"
#include "StoreQuery.h"

#include <QSqlError>
#include <QSqlQuery>

TWriteTransaction::TWriteTransaction(const TDatabaseConnection &connection,
                                     const QString &lock_table)
    : m_connection(connection), m_db(connection.db())
{
    try {
        begin(lock_table);
    } catch (...) {
        // Begun and then failed (a read-only file refuses the write lock
        // after the transaction has begun): it is ended, or the connection
        // stays inside it.
        m_open = true;
        rollback();
        throw;
    }
}

void TWriteTransaction::begin(const QString &lock_table)
{
    if (m_db.driverName() == QLatin1String("QSQLITE")) {
        run_query(m_connection, QStringLiteral("BEGIN IMMEDIATE"));
    } else if (m_db.driverName() == QLatin1String("QPSQL")) {
        run_query(m_connection, QStringLiteral("BEGIN"));
        if (!lock_table.isEmpty())
            run_query(m_connection,
                      QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(lock_table));
        QSqlQuery process = run_query(m_connection, QStringLiteral("SELECT pg_backend_pid()"));
        if (!process.next())
            throw m_connection.error(process.lastError());
        m_server_process = process.value(0).toLongLong();
    } else if (!m_db.transaction()) {
        throw m_connection.error(m_db.lastError());
    }
    m_open = true;
}

// SQLite's and PostgreSQL's transactions are our own statements, so that
// Qt's driver keeps no state of its own about them.
bool TWriteTransaction::own_sql() const
{
    return m_db.driverName() == QLatin1String("QSQLITE") ||
           m_db.driverName() == QLatin1String("QPSQL");
}

void TWriteTransaction::commit(bool *sent)
{
    if (sent)
        *sent = true;
    if (own_sql())
        run_query(m_connection, QStringLiteral("COMMIT"));
    else if (!m_db.commit())
        throw m_connection.error(m_db.lastError());
    m_open = false;
}

void TWriteTransaction::rollback() noexcept
{
    if (!m_open)
        return;
    m_open = false;
    if (!m_db.isOpen())
        return;
    if (own_sql())
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    else
        m_db.rollback();
}
