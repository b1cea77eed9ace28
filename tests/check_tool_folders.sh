#!/usr/bin/env bash
# The tools share their pieces through tools/kit (and the header-only
# tools/common), never through each other's folders: a file of a tool, of
# the tests, the benchmarks or the fuzzers includes no file of another
# tool's folder, and their build files compile no source of one and add no
# such folder to an include path. The kit itself includes nothing of the
# tools, the tests, the benchmarks or the fuzzers, so the arrows point one way.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

shared='kit common'
tool_folders=()
for dir in tools/*/; do
    name=$(basename "$dir")
    [[ " $shared " == *" $name "* ]] || tool_folders+=("$name")
done

# The folder a file belongs to for this check: a tool's name, "kit",
# "common", or the top folder (tests, bench, fuzz).
owner() {
    case $1 in
        tools/*/*) local rest=${1#tools/}; echo "${rest%%/*}" ;;
        *) echo "${1%%/*}" ;;
    esac
}

# Where an include lands: the file next to the includer, else the tool folder
# that has a file of that name (found through an include path).
landing() {
    local file=$1 header=$2
    local beside
    beside=$(realpath -m --relative-to=. "$(dirname "$file")/$header")
    if [ -e "$beside" ]; then
        echo "$beside"
        return
    fi
    local name=${header##*/} tool
    for tool in "${tool_folders[@]}"; do
        if [ -e "tools/$tool/$name" ]; then
            echo "tools/$tool/$name"
            return
        fi
    done
}

status=0
report() {
    echo "$1"
    status=1
}

while IFS=: read -r file line text; do
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
    target=$(landing "$file" "$header")
    [ -n "$target" ] || continue
    from=$(owner "$file")
    to=$(owner "$target")
    [ "$from" = "$to" ] && continue
    case $from in
        kit | common)
            if [[ $target == tools/* || $target == tests/* || $target == bench/* || $target == fuzz/* ]] &&
                [[ " $shared " != *" $to "* ]]; then
                report "$file:$line includes $header, which is of $to/: the kit sees no tool, test or benchmark"
            fi
            ;;
        *)
            if [[ $target == tools/* ]] && [[ " $shared " != *" $to "* ]]; then
                report "$file:$line includes $header, a file of $(dirname "$target")/: share it through tools/kit"
            fi
            ;;
    esac
done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
    $(find tools tests bench fuzz -name '*.h' -o -name '*.cpp' | sort))

while IFS=: read -r file line text; do
    from=$(owner "$file")
    for tool in "${tool_folders[@]}"; do
        [ "$tool" = "$from" ] && continue
        if grep -qE "(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}/tools/$tool([/[:space:])]|$)|\.\./$tool/" <<<"$text"; then
            report "$file:$line names the folder of tools/$tool/: link tools/kit instead"
        fi
    done
    if [ "$from" = kit ] && grep -qE '(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}/(tests|bench|fuzz)' <<<"$text"; then
        report "$file:$line names a folder of the tests, benchmarks or fuzzers from the kit"
    fi
done < <(grep -nE 'SOURCE_DIR\}/tools/|SOURCE_DIR\}/(tests|bench|fuzz)|\.\./' \
    $(find tools tests bench fuzz -name CMakeLists.txt | sort) || true)

[ $status -eq 0 ] && echo "tool folders ok"
exit $status
