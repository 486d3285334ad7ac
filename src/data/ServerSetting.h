#pragma once

#include <QList>
#include <QString>

#include <utility>

// Whether a database setting names a PostgreSQL server rather than a file.
bool is_postgresql_url(const QString &database);

// A server setting taken apart: postgresql://[user@][host][:port][/dbname][?key=value&...].
// The host is a name, an address ([...] for IPv6), or a socket folder written
// with %2F for each slash; empty, libpq's defaults apply (PGHOST, the local socket).
struct TServerSetting
{
    QString host;
    int port = -1;
    QString database;
    QString user;
    // libpq connection keywords from the query part, such as sslmode.
    QList<std::pair<QString, QString>> options;
};

// Why a database setting is refused (a password in it, an unknown option, a
// malformed address), in words for the user; empty when it may be used.
// Passwords belong in libpq's own places, never in the shared settings file.
QString refused_setting(const QString &setting);
TServerSetting parse_server_setting(const QString &setting);
// A setting as it may be shown: a server address loses any password.
QString shown_database(const QString &database);
// libpq's connection options for a server: a connect timeout and the
// setting's own options, each value quoted so that it stays one value.
QString connect_options(const TServerSetting &server);
