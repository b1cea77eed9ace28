#!/usr/bin/env bash
# Sets up and builds the project, runs the tests, then installs the SDK into a
# scratch prefix and builds the example applications against that package.
set -euo pipefail
cd "$(dirname "$0")/.."

LUMO_CMAKE_ARGS="-DLUMO_WERROR=ON ${LUMO_CMAKE_ARGS:-}" scripts/setup.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"

prefix="$PWD/build/install"
rm -rf "$prefix" build/example
cmake --install build --prefix "$prefix" >/dev/null
cmake -S examples/minimal -B build/example -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
cmake --build build/example
LD_LIBRARY_PATH="$prefix/lib" build/example/lumo-minimal

scripts/classroom.sh
