#!/usr/bin/env bash
# Installs the SDK built in build/ into build/install, builds the classroom
# window example against that package and runs its tests, among them a short
# lesson in a real window. The window's screenshot stays in
# build/classroom/classroom.png.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
ensure_packages "${classroom_packages[@]}"

prefix="$PWD/build/install"
rm -rf "$prefix" build/classroom
cmake --install build --prefix "$prefix" >/dev/null
cmake -S examples/classroom -B build/classroom -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
cmake --build build/classroom
LD_LIBRARY_PATH="$prefix/lib" ctest --test-dir build/classroom --output-on-failure
