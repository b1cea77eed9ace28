#!/usr/bin/env bash
# Sets up and builds the project, runs the tests, then checks the installed
# package from a moved prefix (scripts/package-check.sh) and builds and tests
# the classroom window against it (scripts/classroom.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

LUMO_CMAKE_ARGS="-DLUMO_WERROR=ON ${LUMO_CMAKE_ARGS:-}" scripts/setup.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
scripts/package-check.sh build
scripts/classroom.sh
