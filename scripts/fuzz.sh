#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ in the instrumented build that the
# sanitizer run shares (scripts/instrumented.sh: clang, ASan and UBSan over
# the whole SDK) and runs each for a bounded time, several at once. A crash, a
# broken check, a leak or a hang fails the script; its input is kept in
# tests/fuzz-regressions/<target>/, which the ordinary test run replays
# (tst_fault_regressions).
#
#   FUZZ_SECONDS  time per target (default 30)
#   FUZZ_TARGETS  targets to run, e.g. "fuzz_user fuzz_rpc" (default: all)
#   FUZZ_JOBS     targets run at once (default: the number of processors)
#   FUZZ_BUILD    build directory (default: build-asan, as scripts/sanitize.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD

seconds=${FUZZ_SECONDS:-30}
parallel=${FUZZ_JOBS:-$(nproc)}
build=$(realpath -m "${FUZZ_BUILD:-build-asan}")

source scripts/packages.sh
source scripts/instrumented.sh
ensure_packages "${instrumented_packages[@]}" "${lumo_packages[@]}"
configure_instrumented "$build"

all_targets=()
for file in fuzz/fuzz_*.cpp; do
    all_targets+=("$(basename "$file" .cpp)")
done
read -r -a targets <<<"${FUZZ_TARGETS:-${all_targets[*]}}"
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

# Leaks are not looked for here: Qt 5.15's JSON parser leaks when a duplicate
# key replaces an array or object, and telling that apart needs full stacks
# through Qt (no frame pointers), which slows fuzzing tenfold. The replay of
# every kept input under scripts/sanitize.sh checks leaks with a suppression
# for that one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The sessions log every broker message; the target drops the lines itself.
export QT_LOGGING_RULES="lumo.sdk.debug=true;lumo.mqtt.debug=true"

# One target: a scratch corpus in the build directory grows from the seeds
# and the kept regressions, which stay as they are. The dictionary brings
# the escapes, marks and value types that byte mutations alone rarely make.
run_target() {
    local target=$1 name=${1#fuzz_}
    local work="$build/corpus/$name" artifacts="$build/artifacts/$name/"
    mkdir -p "$work" "$artifacts"
    local inputs=("$work")
    [ -d "fuzz/corpus/$name" ] && inputs+=("fuzz/corpus/$name")
    [ -d "tests/fuzz-regressions/$name" ] && inputs+=("tests/fuzz-regressions/$name")
    local status=0
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len=65536 \
        -dict=fuzz/json.dict \
        -print_final_stats=1 -artifact_prefix="$artifacts" "${inputs[@]}" >"$build/$target.log" 2>&1 || status=$?
    echo "$status" >"$build/$target.status"
}

rm -rf "$build/artifacts" "$build"/*.status
start=$SECONDS
for target in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= parallel)); do
        wait -n || true
    done
    run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
    [ "$(cat "$build/$target.status" 2>/dev/null)" = 0 ] || failed+=("$target")
done

printf '%-22s %12s %10s %8s\n' target runs "exec/s" "corpus"
for target in "${targets[@]}"; do
    log="$build/$target.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    corpus=$(find "$build/corpus/${target#fuzz_}" -type f | wc -l)
    printf '%-22s %12s %10s %8s\n' "$target" "${runs:--}" "${speed:--}" "$corpus"
done
echo "fuzzing took $((SECONDS - start)) s (${seconds} s per target, ${parallel} at once)"

if ((${#failed[@]})); then
    for target in "${failed[@]}"; do
        name=${target#fuzz_}
        echo "=== $target FAILED (log: $build/$target.log)"
        grep -m1 -A30 -E "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|fuzz check failed" \
            "$build/$target.log" || tail -30 "$build/$target.log"
        mkdir -p "tests/fuzz-regressions/$name"
        for artifact in "$build/artifacts/$name/"*; do
            [ -f "$artifact" ] || continue
            cp "$artifact" "tests/fuzz-regressions/$name/"
            echo "kept tests/fuzz-regressions/$name/$(basename "$artifact")"
        done
    done
    echo "${#failed[@]} of ${#targets[@]} fuzz targets failed: ${failed[*]}"
    exit 1
fi
echo "${#targets[@]} fuzz targets ran without a finding"
