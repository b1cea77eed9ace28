#!/usr/bin/env bash
# Runs the test suite under the sanitizers, each in a build directory of its
# own: every test under AddressSanitizer with UndefinedBehaviorSanitizer (and
# LeakSanitizer at exit), from the clang build that the fuzzers share
# (scripts/instrumented.sh), then the tests whose behaviour is about threads
# under ThreadSanitizer. Any report fails the script. Qt and libmosquitto are
# not instrumented; scripts/asan.supp, lsan.supp and tsan.supp hold the few
# suppressions for reports inside them, each with its reason.
#
#   scripts/sanitize.sh [asan|tsan|all]    (default: all)
#   SANITIZE_ASAN_BUILD, SANITIZE_TSAN_BUILD   build directories
#                                          (default: build-asan, build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
which=${1:-all}
case "$which" in
asan | tsan | all) ;;
*)
    echo "usage: $0 [asan|tsan|all]" >&2
    exit 2
    ;;
esac

source scripts/packages.sh
source scripts/instrumented.sh
ensure_packages "${lumo_packages[@]}"

asan_build=$(realpath -m "${SANITIZE_ASAN_BUILD:-build-asan}")
tsan_build=$(realpath -m "${SANITIZE_TSAN_BUILD:-build-tsan}")
jobs=$(nproc)
# The threaded tests: bridge, loopback engine, frames and media, RPC
# dispatch, the callback load test, the networked engine's requests before
# its session, and lumo-load's sending threads.
threaded='^tst_(bridge|engine|media|rpc)_|^tst_fault_load$|^tst_net_engine_session$|^tst_net_deliverer$|^tst_load_run$'

run_asan() {
    echo "=== AddressSanitizer + UndefinedBehaviorSanitizer: every test"
    ensure_packages "${instrumented_packages[@]}"
    configure_instrumented "$asan_build" || return 1
    cmake --build "$asan_build" -j"$jobs" || return 1
    # Full stacks through the uninstrumented Qt, so that lsan.supp can match
    # a leak inside Qt by its function.
    ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:check_initialization_order=1:suppressions=$source/scripts/asan.supp" \
        LSAN_OPTIONS="suppressions=$source/scripts/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --test-dir "$asan_build" --output-on-failure -j"$jobs"
}

run_tsan() {
    echo "=== ThreadSanitizer: the threaded tests"
    local targets=() name
    for file in tests/tst_*.cpp; do
        name=$(basename "$file" .cpp)
        [[ $name =~ $threaded ]] && targets+=("$name")
    done
    # The engine-path suite also runs on the networked engine against a
    # real classroom service (tst_engine_service_net).
    targets+=(lumortc-net lumo-classroomd)
    local flags="-fsanitize=thread -fno-omit-frame-pointer"
    cmake -S "$source" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DLUMO_BUILD_TESTS=ON -DLUMO_BUILD_TOOLS=ON \
        -DLUMO_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null || return 1
    cmake --build "$tsan_build" -j"$jobs" --target "${targets[@]}" || return 1
    TSAN_OPTIONS="suppressions=$source/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
        ctest --test-dir "$tsan_build" --output-on-failure -j"$jobs" -R "$threaded"
}

# Both runs go ahead whatever the other found; the script fails if either did.
start=$SECONDS
failed=()
if [ "$which" != tsan ]; then
    run_asan || failed+=(AddressSanitizer)
    echo "AddressSanitizer run done after $((SECONDS - start)) s"
fi
if [ "$which" != asan ]; then
    tsan_start=$SECONDS
    run_tsan || failed+=(ThreadSanitizer)
    echo "ThreadSanitizer run done after $((SECONDS - tsan_start)) s"
fi
if ((${#failed[@]})); then
    echo "sanitizer runs FAILED (${failed[*]}) after $((SECONDS - start)) s"
    exit 1
fi
echo "sanitizer runs passed in $((SECONDS - start)) s"
