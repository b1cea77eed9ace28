#!/usr/bin/env bash
# Installs the Debian packages the project needs when they are missing, then
# configures and builds into ./build: everything, or only the targets named.
# Extra CMake arguments: LUMO_CMAKE_ARGS.
#
#   scripts/setup.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
ensure_packages "${lumo_packages[@]}"

# shellcheck disable=SC2086
cmake -S . -B build -G Ninja ${LUMO_CMAKE_ARGS:-}
if (($#)); then
    cmake --build build -j"$(nproc)" --target "$@"
else
    cmake --build build -j"$(nproc)"
fi
