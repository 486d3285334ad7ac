#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quenby need,
# when any of them is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc libgl-dev
    libsimpleini-dev libicu-dev libboost-stacktrace-dev
    clang libclang-rt-14-dev
    tshark iproute2 util-linux strace
    libbenchmark-dev sqlite3 libsqlite3-dev
    postgresql libpq-dev strace
    dpkg-dev lintian desktop-file-utils libcap2-bin
    xvfb xdotool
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
