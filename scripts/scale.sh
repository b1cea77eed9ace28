#!/usr/bin/env bash
# The classroom service scaled out, measured outside CI: bench_scaleout runs
# lumo-classroomd as one and as two --scale-out instances over a private
# PostgreSQL and mosquitto on loopback, with a bounded number of simulated
# networked engines chatting in rooms, and prints deliveries per second and
# the p50/p99 delivery latency for each, and two instances' throughput
# against one's.
#
#   scripts/scale.sh [ENGINES [RATE [CHATS [ROOM_SIZE]]]]
#
# ENGINES engines (default 40, at most 400) in rooms of ROOM_SIZE (default
# 4), each sending CHATS chats (default 50) at RATE per second (default 10,
# at most 100). The throughput tells the capacity only once the offered load
# (ENGINES x RATE x (ROOM_SIZE - 1) deliveries per second) exceeds it.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
ensure_packages "${lumo_packages[@]}"

build=$(realpath -m "${SCALE_BUILD:-build-bench}")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMO_BUILD_TOOLS=ON -DLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${SCALE_JOBS:-4}" --target bench_scaleout >/dev/null

BENCH_ENGINES=${1:-40} BENCH_RATE=${2:-10} BENCH_CHATS=${3:-50} BENCH_ROOM_SIZE=${4:-4} \
    QT_LOGGING_RULES="*.debug=false" "$build/bench/bench_scaleout" 2>/dev/null
