#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

class TDatabaseConnection;

// Statements through Qt's driver whose failures raise the connection's
// EDatabaseError. Errors name named where one is given: the checked-out
// database's tables may be reached through the gages connection.

// A forward-only statement prepared on connection.
QSqlQuery prepare_query(const TDatabaseConnection &connection, const QString &sql,
                        const TDatabaseConnection *named = nullptr);
// Runs a prepared statement with the values bound to it.
void run_query(const TDatabaseConnection &connection, QSqlQuery &query);
// Runs sql with values bound in order, prepared only when there are values:
// a server prepares no BEGIN, SET or CREATE.
QSqlQuery run_query(const TDatabaseConnection &connection, const QString &sql,
                    const QVariantList &values = {});
