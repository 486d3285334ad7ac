#!/bin/sh
# libpq comes with Qt's PostgreSQL driver when a server is used: no program
# needs it at load time, directly or through another library, so a start on
# SQLite files loads none of libpq's TLS, Kerberos and LDAP libraries.
# Usage: no_libpq_at_load.sh PROGRAM...
set -eu
status=0
for program in "$@"; do
    if ldd "$program" | grep -E 'libpq\.so'; then
        echo "$program loads libpq at start (above)" >&2
        status=1
    fi
done
exit $status
