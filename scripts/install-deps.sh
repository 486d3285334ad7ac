#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quenby need,
# when any of them is missing.
set -euo pipefail

packages=(
    # Building the programs
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libfontconfig-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc libgl-dev
    libsimpleini-dev libicu-dev libboost-stacktrace-dev libsqlite3-dev libpq-dev
    # The tests: network namespaces, the datagram decoder against tshark, the
    # crash points, a PostgreSQL server of their own, real windows under X,
    # printed reports read back as text
    iproute2 util-linux tshark strace sqlite3 postgresql xvfb xdotool poppler-utils
    # The fuzzer (fuzz/run_fuzz.sh): clang with its sanitizer runtime
    clang libclang-rt-dev
    # The benchmarks (scripts/bench.sh, bench/run.py)
    libbenchmark-dev python3
    # The package and its test (scripts/package-test.sh)
    dpkg-dev lintian desktop-file-utils libcap2-bin passwd
    # scripts/screenshot.sh and packaging/icons/render.sh
    imagemagick librsvg2-bin
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
