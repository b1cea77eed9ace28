#!/usr/bin/env bash
# A bounded chaos run of a device lesson with automatic reconnection: a
# private mosquitto on loopback is killed and started again every few seconds
# while the console and the simulated device chat both ways; then the
# messages sent, delivered, lost and duplicated are printed for each
# direction. Fails when a message came twice or the lesson did not recover,
# and, in the run with the outbox, persistent sessions and a broker that
# saves at every change, when a message was lost.
# Arguments go to lumo-chaos (see --help); the default run takes a minute,
# the CI run (CHAOS_SECONDS) is shorter.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh >/dev/null
seconds=${CHAOS_SECONDS:-60}
echo "== broker killed every 3 s, plain session"
build/tools/chaos/lumo-chaos --seconds "$seconds" "$@"
echo
echo "== console dropped every 3 s, persistent session"
build/tools/chaos/lumo-chaos --seconds "$((seconds / 2 > 0 ? seconds / 2 : 1))" --fault console --persistent "$@"
echo
echo "== broker killed every 3 s, persistent sessions, outbox, broker persistence: nothing lost"
build/tools/chaos/lumo-chaos --seconds "$seconds" --persistent --outbox 1000 --broker-persistence --no-loss "$@"
