#!/usr/bin/env bash
# Builds Quenby and starts it on a demo data folder beside the program
# (the folder it falls back to when no shared data folder exists).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Quenby quenby-admin

bin=build/release/bin
if [[ ! -e $bin/gages.mdb ]]; then
    "$bin/quenby-admin" --data-folder "$bin" demo
fi
exec "$bin/Quenby"
