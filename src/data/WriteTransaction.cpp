#include "WriteTransaction.h"

#include "DatabaseConnection.h"

#include <QSqlError>
#include <QSqlQuery>

TWriteTransaction::TWriteTransaction(const TDatabaseConnection &connection)
    : m_connection(connection), m_db(connection.db())
{
    if (m_db.driverName() == QLatin1String("QSQLITE"))
        exec(QStringLiteral("BEGIN IMMEDIATE"));
    else if (m_db.driverName() == QLatin1String("QPSQL")) {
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
        exec(QStringLiteral("COMMIT"));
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

void TWriteTransaction::exec(const QString &sql)
{
    QSqlQuery query(m_db);
    if (!query.exec(sql))
        throw m_connection.error(query.lastError());
}
