#!/usr/bin/env bash
# The installed logging categories file lists every category the SDK
# defines, with the severity it starts at.
#
#   check_categories.sh SOURCE_DIR
set -euo pipefail
source=$1
file="$source/cmake/lumosdk.categories"
declare -A severity=([QtDebugMsg]=DEBUG [QtInfoMsg]=INFO [QtWarningMsg]=WARNING [QtCriticalMsg]=CRITICAL)

status=0
defined=0
while IFS= read -r line; do
    [[ $line =~ Q_LOGGING_CATEGORY\(([A-Za-z_]+),\ *\"([^\"]+)\",\ *([A-Za-z]+)\) ]] || continue
    name=${BASH_REMATCH[2]}
    level=${severity[${BASH_REMATCH[3]}]:-}
    defined=$((defined + 1))
    if ! grep -qE "^${name//./\\.} .* DEFAULT_SEVERITY \[${level}\]" "$file"; then
        echo "category $name (${BASH_REMATCH[3]}) is not listed in $file as $level"
        status=1
    fi
done < <(cat "$source"/src/*.cpp "$source"/LumoMqtt/*.cpp)
listed=$(grep -cv '^#' "$file")
if [ "$listed" -ne "$defined" ]; then
    echo "$file lists $listed categories, the sources define $defined"
    status=1
fi
[ $status -eq 0 ] && echo "categories ok"
exit $status
