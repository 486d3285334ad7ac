#pragma once

#include "GageRows.h"
#include "StoreStatement.h"

#include <QByteArray>
#include <QString>

#include <future>

class QSqlDatabase;
class TDatabaseConnection;

// Where a read hands over its first rows, and what it waits for before it
// goes on with the rest: the first rows are shown before the rest is read,
// which would take the processor from the window meanwhile. Only the read at
// start-up hands over first rows; it reads in a small page cache.
struct TFirstRows
{
    size_t count;
    std::promise<TGageRows> rows;
    std::future<void> go_on;
    bool handed_over = false;
};

// The list's query as a reader keeps it prepared between reads on one
// connection: preparing it again would cost a refresh of a short list more
// than its rows do. Cleared before the connection closes.
struct TKeptListQuery
{
    void *handle = nullptr;
    QByteArray sql;
    TSqliteStatement statement;
    void clear()
    {
        statement.reset();
        handle = nullptr;
        sql.clear();
    }
};

// A store's own interface for reading the list, where the program has one:
// the reader and the connection's handle. A reader touches nothing but the
// handle, so that it can run on a thread of its own; it throws QSqlError.
// It appends to room, rows recycled for their blocks (TGageRows::recycle),
// and keeps its query in kept where it is given one.
struct TGageListReader
{
    TGageRows (*read)(void *handle, const QByteArray &sql, TFirstRows *first, TGageRows room,
                      TKeptListQuery *kept) = nullptr;
    void *handle = nullptr;
    bool threads = false; // may read on a thread of its own
};

// The reader for the store connection is open on; none (read null) elsewhere.
TGageListReader native_list_reader(const TDatabaseConnection &connection);
// Reads the list through Qt's driver, where no own interface serves; throws QSqlError.
TGageRows read_list_through_qt(const QSqlDatabase &db, const QString &sql, TGageRows room);
