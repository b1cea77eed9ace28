#!/usr/bin/env bash
# Sets up and builds the project, then runs the classroom console's scripted
# lesson on the loopback engine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
build/tools/console/lumo-console demo
