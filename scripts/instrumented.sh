# Sourced by scripts/sanitize.sh and scripts/fuzz.sh, which share one build:
# the whole tree compiled by clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the coverage that libFuzzer steers by.
# The tests run from it as they are, the fuzz targets add the libFuzzer
# driver. -O1 and line tables keep the build quick on small machines and
# the stacks readable.
#
#   configure_instrumented DIR    configures DIR (tests, tools and fuzzers;
#                                 the benchmarks are left out)
instrumented_packages=(clang libclang-rt-14-dev)

configure_instrumented() {
    local build=$1
    local flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    local link="-fsanitize=address,undefined"
    cmake -S "$PWD" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" \
        -DLUMO_BUILD_TESTS=ON -DLUMO_BUILD_TOOLS=ON -DLUMO_BUILD_FUZZERS=ON -DLUMO_BUILD_BENCHMARKS=OFF >/dev/null
}
