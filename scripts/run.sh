#!/usr/bin/env bash
# Sets up and builds the console and what it starts, then runs its scripted
# lesson three times: on the loopback engine, in device mode with a private
# mosquitto broker and the simulated classroom device, and on the networked
# engine with a private classroom service (lumo-server: mosquitto and
# lumo-classroomd on a temporary SQLite file). Fails when any lesson does.
set -euo pipefail
cd "$(dirname "$0")/.."

# The lessons need only the console and its helpers, not the tests.
scripts/setup.sh lumo-console lumo-device-sim lumo-server lumo-classroomd
build/tools/console/lumo-console demo
echo
build/tools/console/lumo-console demo --device
echo
build/tools/console/lumo-console demo --engine net
