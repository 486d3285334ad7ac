#pragma once

#include "DatabaseFault.h"

#include <QSqlError>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <vector>

class QSqlQuery;
class TDatabaseConnection;
struct sqlite3;
struct sqlite3_stmt;

// The error SQLite reports on db, in the form Qt's driver gives it, so that
// one classification serves both ways of reaching SQLite.
QSqlError sqlite_error(sqlite3 *db, const QString &what);

// Owns a statement prepared through SQLite's own interface.
struct TSqliteFinalize
{
    void operator()(sqlite3_stmt *statement) const noexcept;
};
using TSqliteStatement = std::unique_ptr<sqlite3_stmt, TSqliteFinalize>;
// Prepares sql on db; throws sqlite_error(db, what).
TSqliteStatement sqlite_prepare(sqlite3 *db, const QByteArray &sql, const QString &what);

// A statement prepared once and run for many rows. On SQLite it runs through
// SQLite's own interface on the handle Qt's driver opened, at a fraction of
// QSqlQuery's cost per row; on other stores through QSqlQuery. It must go
// before its connection closes.
class TStoreStatement
{
public:
    // Runs on connection; its errors name named where one is given (a table
    // of the checked-out database reached through the gages connection).
    // Throws EDatabaseError.
    TStoreStatement(const TDatabaseConnection &connection, const QString &sql,
                    const TDatabaseConnection *named = nullptr);
    ~TStoreStatement();
    TStoreStatement(const TStoreStatement &) = delete;
    TStoreStatement &operator=(const TStoreStatement &) = delete;

    // Binds the value of the placeholder at index (from 0) for the next run.
    void bind(int index, const QVariant &value);
    // Runs it with the values bound and returns the number of rows it
    // changed; throws EDatabaseError.
    qint64 run();

    // Runs a query with the values bound; its rows are read with next(), the
    // values of the current one with value(), until finish().
    void query();
    // Moves to the next row; false after the last. Throws EDatabaseError.
    bool next();
    // The column's value as Qt's driver gives it: a whole number, a double,
    // text, bytes, or null.
    QVariant value(int column) const;
    // Ends the reading, which may otherwise keep the file's read lock.
    void finish();

private:
    EDatabaseError failure(const QString &what) const;

    const TDatabaseConnection &m_named;
    sqlite3 *m_handle = nullptr;
    TSqliteStatement m_statement;
    std::unique_ptr<QSqlQuery> m_query;
    std::vector<QByteArray> m_texts; // the texts SQLite reads at the run
    bool m_reading = false;          // a query's rows are being read
};

// Statements made as first needed, one per key (which columns a row writes).
class TStatementCache
{
public:
    explicit TStatementCache(const TDatabaseConnection &connection) : m_connection(connection) {}
    // The statement for key; sql makes its text when there is none yet.
    template <typename MakeSql> TStoreStatement &get(const std::vector<bool> &key, MakeSql sql)
    {
        std::unique_ptr<TStoreStatement> &made = m_statements[key];
        if (!made)
            made = std::make_unique<TStoreStatement>(m_connection, sql());
        return *made;
    }

private:
    const TDatabaseConnection &m_connection;
    std::map<std::vector<bool>, std::unique_ptr<TStoreStatement>> m_statements;
};
