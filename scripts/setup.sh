#!/usr/bin/env bash
# Installs the Debian packages the project needs when they are missing, then
# configures and builds into ./build. Extra CMake arguments: LUMO_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config qtbase5-dev libmosquitto-dev mosquitto)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# shellcheck disable=SC2086
cmake -S . -B build -G Ninja ${LUMO_CMAKE_ARGS:-}
cmake --build build -j"$(nproc)"
