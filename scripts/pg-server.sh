#!/usr/bin/env bash
# A PostgreSQL server of its own for the tests and benchmarks, from Debian's
# postgresql package:
#   pg-server.sh setup DIR     initdb into DIR/data and start it
#   pg-server.sh stop DIR      stop it (sessions are cut)
#   pg-server.sh start DIR     start it again
#   pg-server.sh restart DIR   both
#   pg-server.sh teardown DIR  stop it and remove DIR
# The server listens on the Unix socket DIR/.s.PGSQL.5432 only, no TCP port
# (a socket path reaches into every network namespace). Roles: the superuser
# "quenby" and "quenby_secret", which must give its password ("gage-crib");
# "quenby_rejected" is turned away by a reject rule; everyone else is trusted
# on the socket. initdb refuses root: as root the
# server runs as the package's "postgres" user (or "nobody"), in a network
# namespace of its own.
set -euo pipefail

usage="usage: pg-server.sh setup|stop|start|restart|teardown DIR"
action=${1:?$usage}
dir=${2:?$usage}

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[[ -x $bin/pg_ctl ]] || { echo "pg-server.sh: no PostgreSQL server installed (apt-get install postgresql)" >&2; exit 1; }

as_server=()
in_namespace=()
if [[ $(id -u) -eq 0 ]]; then
    user=postgres
    getent passwd postgres >/dev/null || user=nobody
    as_server=(runuser -u "$user" --)
    in_namespace=(unshare --net)
fi

start() {
    # -w: back once the server takes connections; its log stays beside the data.
    "${in_namespace[@]}" "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off" start >/dev/null
}

stop() {
    if [[ -f $dir/data/postmaster.pid ]]; then
        "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    fi
}

case $action in
setup)
    # A server left by an interrupted run goes first.
    stop 2>/dev/null || true
    rm -rf "$dir"
    mkdir -p "$dir"
    [[ ${#as_server[@]} -gt 0 ]] && chown "$user:" "$dir"
    # Reachable by every client, whatever its user namespace; the data stays 0700.
    chmod 755 "$dir"
    "${as_server[@]}" "$bin/initdb" -D "$dir/data" -U quenby -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
    {
        echo "local all quenby_secret scram-sha-256"
        echo "local all quenby_rejected reject"
        echo "local all all trust"
    } | "${as_server[@]}" tee "$dir/data/pg_hba.conf" >/dev/null
    start
    "${as_server[@]}" "$bin/psql" -h "$dir" -U quenby -d postgres -q -v ON_ERROR_STOP=1 \
        -c "CREATE ROLE quenby_secret LOGIN PASSWORD 'gage-crib'"
    ;;
start) start ;;
stop) stop ;;
restart)
    stop
    start
    ;;
teardown)
    stop
    rm -rf "$dir"
    ;;
*)
    echo "$usage" >&2
    exit 2
    ;;
esac
