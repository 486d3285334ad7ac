#!/usr/bin/env bash
# What a start of the window on SQLite files loads: LD_DEBUG lists every
# library the loader opens, at load time and later (Qt's plug-ins), until the
# list has been drawn. None may match PATTERN: what the start-up does not use
# stays unloaded. Runs in a mount namespace of its own, where a temporary
# folder stands in for /srv, so the program finds a fresh data folder by its
# own rules.
# Usage: loaded_at_start.sh PATTERN QUENBY QUENBY_ADMIN
set -euo pipefail
source "$(dirname "$0")/../../scripts/painted.sh"
pattern=$1 quenby=$2 admin=$3
work=$(mktemp -d)
program=
trap '[[ -z $program ]] || kill "$program" 2>/dev/null || true; rm -rf "$work"' EXIT
data=$work/srv/Orrintek/Tarnwell
mkdir -p "$data" "$work/home"
mkdir -m 700 "$work/runtime"
"$admin" --data-folder "$data" init >/dev/null
mount --bind "$work/srv" /srv

env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES='qt.widgets.painting=true' LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loader" \
    "$quenby" >"$work/log" 2>&1 &
program=$!
painted "$work/log" 'Flushing .* of TMainForm' || {
    echo "the window was not drawn within 60 s" >&2
    exit 1
}
if grep -h -o 'file=[^ ]*' "$work"/loader.* | sort -u | grep -E "$pattern"; then
    echo "a start on SQLite files loaded the libraries above" >&2
    exit 1
fi
echo "a start loads none of: $pattern"
