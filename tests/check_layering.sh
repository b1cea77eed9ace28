#!/usr/bin/env bash
# The MQTT transport is a layer below the sessions: a file in LumoMqtt/
# includes its own headers, the public headers that the transport implements,
# and Qt's, libmosquitto's and the standard library's, never a header of src/,
# of the engine, or a public header of the sessions and their records.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

allowed_public='lumosdk_global.h mqttlimits.h mqttprotocol.h mqttsecurity.h mqttsender.h mqttsession.h mqttvocabulary.h'

status=0
while IFS=: read -r file line text; do
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$text")
    name=${header##*/}
    reason=
    if [ -e "src/$header" ] || [ -e "src/$name" ]; then
        reason="a header of src/"
    elif [ -e "engine/$header" ] || [[ $header == rtc/* ]]; then
        reason="a header of the engine"
    elif [ -e "include/$header" ] && [[ " $allowed_public " != *" $header "* ]]; then
        reason="a public header of the sessions"
    fi
    if [ -n "$reason" ]; then
        echo "$file:$line includes $header, $reason"
        status=1
    fi
done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' LumoMqtt/*.h LumoMqtt/*.cpp)
[ $status -eq 0 ] && echo "layering ok"
exit $status
