#!/usr/bin/env bash
# Builds the release preset and prints the benchmark table (figures against their baselines);
# --only refresh, check-in or start-up runs one group.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target bench_gages bench_history bench_register bench_startup bench_minimal_window bench_postgres
# A PostgreSQL server of the run's own for the shared-store figures.
export QUENBY_PG_DIR=/tmp/quenby-bench-pg-$$
trap 'scripts/pg-server.sh teardown "$QUENBY_PG_DIR"' EXIT
scripts/pg-server.sh setup "$QUENBY_PG_DIR"
python3 bench/run.py build/release/bin "$@"
