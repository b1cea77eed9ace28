#!/usr/bin/env bash
# Sets up and builds the project, then runs the classroom console's scripted
# lesson twice: on the loopback engine, and in device mode with a private
# mosquitto broker and the simulated classroom device. Fails when either
# lesson does.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
build/tools/console/lumo-console demo
echo
build/tools/console/lumo-console demo --device
