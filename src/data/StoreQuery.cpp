/*
 * Wraps QSqlQuery so that any failure to prepare or run a statement is thrown as the connection's
 * error, built from the driver's lastError. Statements are forward-only. The run_query that takes
 * values binds them in order only when there are some.
 */
#include "StoreQuery.h"

#include "DatabaseConnection.h"

#include <QSqlError>

QSqlQuery prepare_query(const TDatabaseConnection &connection, const QString &sql,
                        const TDatabaseConnection *named)
{
    QSqlQuery query(connection.db());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw(named ? *named : connection).error(query.lastError());
    return query;
}

void run_query(const TDatabaseConnection &connection, QSqlQuery &query)
{
    if (!query.exec())
        throw connection.error(query.lastError());
}

QSqlQuery run_query(const TDatabaseConnection &connection, const QString &sql,
                    const QVariantList &values)
{
    // With no values, the text runs unprepared and nothing is bound.
    if (values.isEmpty()) {
        QSqlQuery query(connection.db());
        query.setForwardOnly(true);
        if (!query.exec(sql))
            throw connection.error(query.lastError());
        return query;
    }
    QSqlQuery query = prepare_query(connection, sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    run_query(connection, query);
    return query;
}
