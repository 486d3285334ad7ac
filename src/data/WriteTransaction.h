#pragma once

#include <QSqlDatabase>
#include <QString>

class TDatabaseConnection;

// A write transaction on one connection (a check-in, an import, a
// retirement), rolled back unless committed. Writes are asked for up front:
// SQLite then takes its write lock at once (waiting for another station's
// write), rather than failing when a reader wants to write.
class TWriteTransaction
{
public:
    // lock_table, where named, is locked against other stations' writes on a
    // server (their reads go on), as SQLite's write lock keeps them out of
    // the whole file: the rows read next stay as they are until the commit.
    explicit TWriteTransaction(const TDatabaseConnection &connection,
                               const QString &lock_table = {});
    ~TWriteTransaction() { rollback(); }
    TWriteTransaction(const TWriteTransaction &) = delete;
    TWriteTransaction &operator=(const TWriteTransaction &) = delete;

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
    void begin(const QString &lock_table);

    const TDatabaseConnection &m_connection;
    QSqlDatabase m_db;
    bool m_open = false;
    qint64 m_server_process = 0;
};
