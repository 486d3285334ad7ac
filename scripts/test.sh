#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, runs all
# tests, then builds, installs and purges the Debian package (package-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev "$@"
scripts/package-test.sh
