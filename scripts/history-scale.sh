#!/usr/bin/env bash
# The scale figures of one service, outside CI: by default the history page
# of every paging form from 10,000,000 messages stored on a private
# PostgreSQL, with the plan PostgreSQL ran for each (about three minutes, a
# few GB of disk in the temporary directory). Through bench/run, so the
# table and its notes look as bench/run prints them.
#
#   SCALE_PARTS               bench_classroom parts, e.g. "history-scale,load-scale"
#                             (load-scale: 1000 engines in 50 rooms, a chat a second each)
#   BENCH_SCALE_HISTORY_ROWS  stored messages (default 10000000)
#   BENCH_SCALE_SECONDS       sending time of load-scale (default 20)
#   BENCH_JOBS                parallel compile jobs (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
export BENCH_ONLY=bench_classroom
export BENCH_PARTS="${SCALE_PARTS:-history-scale}"
export BENCH_JOBS="${BENCH_JOBS:-4}"
exec bench/run
