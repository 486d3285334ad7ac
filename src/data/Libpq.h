#pragma once

#include <libpq-fe.h>

#include <memory>

// The few libpq functions the list reads a server with, taken from the library
// when first asked for. The program links no PostgreSQL library: a start on
// SQLite files loads none of libpq's TLS, Kerberos and LDAP libraries. By the
// time a server's list is read, Qt's PostgreSQL driver has loaded libpq.
struct TLibpq
{
    decltype(&PQexec) exec;
    decltype(&PQresultStatus) resultStatus;
    decltype(&PQerrorMessage) errorMessage;
    decltype(&PQresultErrorField) resultErrorField;
    decltype(&PQntuples) ntuples;
    decltype(&PQnfields) nfields;
    decltype(&PQgetvalue) getvalue;
    decltype(&PQgetlength) getlength;
    decltype(&PQclear) clear;
    decltype(&PQisthreadsafe) isthreadsafe;
};

// The functions, or null when the library or one of them cannot be found.
const TLibpq *libpq();

// Owns a result of those functions: cleared however its reader leaves.
struct TPgClear
{
    void operator()(PGresult *result) const noexcept { libpq()->clear(result); }
};
using TPgResult = std::unique_ptr<PGresult, TPgClear>;
