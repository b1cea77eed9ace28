#!/usr/bin/env bash
# Installs the SDK built in BUILD_DIR into BUILD_DIR/install, builds the
# classroom window example against that package and runs its tests, among
# them a short lesson in a real window. The window's screenshot stays in
# BUILD_DIR/classroom/classroom.png. A build against Qt 6 (QT_MAJOR_VERSION=6
# in its cache) gives the example's Qt 6 variant.
#
#   scripts/classroom.sh [BUILD_DIR]    (default: build, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

source scripts/packages.sh
ensure_packages "${classroom_packages[@]}"

qt_major=$(sed -n 's/^QT_MAJOR_VERSION:STRING=//p' "$build/CMakeCache.txt")
prefix="$build/install"
rm -rf "$prefix" "$build/classroom"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S examples/classroom -B "$build/classroom" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DQT_MAJOR_VERSION="${qt_major:-5}"
cmake --build "$build/classroom"
LD_LIBRARY_PATH="$prefix/lib" ctest --test-dir "$build/classroom" --output-on-failure
