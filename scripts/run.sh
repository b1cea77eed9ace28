#!/usr/bin/env bash
# Sets up and builds the console and the simulator, then runs their scripted
# lesson twice: on the loopback engine, and in device mode with a private
# mosquitto broker and the simulated classroom device. Fails when either
# lesson does.
set -euo pipefail
cd "$(dirname "$0")/.."

# The lesson needs only the console and the simulator, not the tests.
scripts/setup.sh lumo-console lumo-device-sim
build/tools/console/lumo-console demo
echo
build/tools/console/lumo-console demo --device
