#!/bin/sh
# Libraries a program must not need at load time, directly or through another
# library: libpq comes with Qt's PostgreSQL driver when a server is used, and
# Qt Print Support with the print module when a report is asked for, so a
# start on SQLite files maps neither (nor libpq's TLS, Kerberos and LDAP).
# Usage: not_at_load.sh PATTERN PROGRAM...   (PATTERN: an extended regex)
set -eu
pattern="$1"
shift
status=0
for program in "$@"; do
    if ldd "$program" | grep -E "$pattern"; then
        echo "$program loads it at start (above)" >&2
        status=1
    fi
done
exit $status
