#include "CheckInTransaction.h"

#include "DatabaseConnection.h"

#include <QSqlError>
#include <QSqlQuery>

TCheckInTransaction::TCheckInTransaction(const TDatabaseConnection &connection)
    : m_connection(connection), m_db(connection.db())
{
    if (m_db.driverName() == QLatin1String("QSQLITE")) {
        try {
            exec(QStringLiteral("BEGIN IMMEDIATE"));
        } catch (const EDatabaseError &) {
            // A read-only file refuses the write lock after the transaction
            // has begun: it is ended, or the connection stays inside it.
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    } else if (m_db.driverName() == QLatin1String("QPSQL")) {
        exec(QStringLiteral("BEGIN"));
        m_open = true;
        QSqlQuery process(m_db);
        if (!process.exec(QStringLiteral("SELECT pg_backend_pid()")) || !process.next())
            throw m_connection.error(process.lastError());
        m_server_process = process.value(0).toLongLong();
    } else if (!m_db.transaction())
        throw m_connection.error(m_db.lastError());
    m_open = true;
}

// SQLite's and PostgreSQL's transactions are our own statements, so that
// Qt's driver keeps no state of its own about them.
bool TCheckInTransaction::own_sql() const
{
    return m_db.driverName() == QLatin1String("QSQLITE") ||
           m_db.driverName() == QLatin1String("QPSQL");
}

void TCheckInTransaction::commit(bool *sent)
{
    if (sent)
        *sent = true;
    if (own_sql())
        exec(QStringLiteral("COMMIT"));
    else if (!m_db.commit())
        throw m_connection.error(m_db.lastError());
    m_open = false;
}

void TCheckInTransaction::rollback() noexcept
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

void TCheckInTransaction::exec(const QString &sql)
{
    QSqlQuery query(m_db);
    if (!query.exec(sql))
        throw m_connection.error(query.lastError());
}
