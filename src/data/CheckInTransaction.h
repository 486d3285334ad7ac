#pragma once

#include <QSqlDatabase>

class TDatabaseConnection;

// A write transaction of a check-in on one connection, rolled back unless
// committed. Writes are asked for up front: SQLite then takes its write lock
// at once (waiting for another station's write), rather than failing when a
// reader wants to write.
class TCheckInTransaction
{
public:
    explicit TCheckInTransaction(const TDatabaseConnection &connection);
    ~TCheckInTransaction() { rollback(); }
    TCheckInTransaction(const TCheckInTransaction &) = delete;
    TCheckInTransaction &operator=(const TCheckInTransaction &) = delete;

    // sent is set before COMMIT goes out: from then on, a lost connection
    // leaves it unknown whether the transaction was stored.
    void commit(bool *sent = nullptr);
    // The server process that runs the transaction (PostgreSQL); 0 elsewhere.
    // Once it has ended, a COMMIT it was sent is stored or not, for good.
    qint64 ServerProcess() const { return m_server_process; }
    // Nothing of the transaction stays; an error that already ended it is no
    // reason to fail again.
    void rollback() noexcept;

private:
    bool own_sql() const;
    void exec(const QString &sql);

    const TDatabaseConnection &m_connection;
    QSqlDatabase m_db;
    bool m_open = false;
    qint64 m_server_process = 0;
};
