#!/usr/bin/env bash
# Runs the device lesson (lumo-console demo against lumo-device-sim) on every
# broker the SDK is used with: mosquitto, aedes, one RabbitMQ node and a
# two-node RabbitMQ cluster, all on free loopback ports, with a user id that
# holds a '.'. mosquitto also runs as districts configure it: a password file
# and an ACL, max_packet_size, max_inflight_messages 1, persistence with a
# restart in the middle of a lesson, a bridge, allow_zero_length_clientid
# false, MQTT 5. Across the cluster the device is on node A and the console
# on node B; then, with both on node A and node B in their broker lists, node
# A is stopped in the middle of a lesson, which must go on through node B.
# Ends with one table, broker x scenario, with the console's own words, and
# fails when a scenario did.
#
# ACL and bridge patterns must cover both topic trees of the device path,
# "/lumo/remote/#" (handshakes, roster, commands) and "lumo/remote/#" (chat,
# RPCs, board): "lumo/#" does not match the topics that start with "/".
#
# RabbitMQ runs as the calling user from its server script, with its own
# epmd, node names, cookie, databases and logs under one temporary directory,
# every listener bound to 127.0.0.1. Everything started here is stopped on
# the way out, also after a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

. scripts/packages.sh

# Debian starts the packaged RabbitMQ service (and epmd) on every interface
# as it installs them; the nodes here are the script's own, on loopback, so
# service starts are refused while the packages go in.
install_rabbitmq() {
    local sudo="" policy=/usr/sbin/policy-rc.d
    dpkg-query -W -f='${Status}' rabbitmq-server 2>/dev/null | grep -q "install ok installed" && return 0
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    if [ -e "$policy" ]; then
        ensure_packages rabbitmq-server
        return
    fi
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    local status=0
    ensure_packages rabbitmq-server || status=$?
    $sudo rm -f "$policy"
    return "$status"
}

ensure_packages "${lumo_packages[@]}"
install_rabbitmq
PATH="$(ensure_node):$PATH"
if [ ! -x build/tools/console/lumo-console ] || [ ! -x build/tools/simulator/lumo-device-sim ]; then
    scripts/setup.sh
fi
(cd tests/brokers/aedes && npm ci --no-audit --no-fund --loglevel=error)

console=$root/build/tools/console/lumo-console
simulator=$root/build/tools/simulator/lumo-device-sim
rabbitmq_server=/usr/lib/rabbitmq/bin/rabbitmq-server
mosquitto_bin=$(command -v mosquitto || echo /usr/sbin/mosquitto)
user_id=ada.lovelace
lesson_timeout=60     # seconds one lesson may take
node_boot_timeout=150 # seconds a RabbitMQ node may take to open its MQTT port

work=$(mktemp -d /tmp/lumo-interop.XXXXXX)
pids=()       # every background process started here
rabbit_nodes=() # node names, for their pid files
epmd_port=

cleanup() {
    local pid node
    for node in "${rabbit_nodes[@]}"; do
        [ -f "$work/$node/node.pid" ] && kill -9 "$(cat "$work/$node/node.pid")" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    # epmd refuses to end while it still lists a node, and a killed node's
    # registration goes a moment after the node: ask again until it ends.
    local attempt
    for attempt in $(seq 20); do
        [ -n "$epmd_port" ] || break
        ERL_EPMD_PORT=$epmd_port epmd -kill 2>&1 | grep -q "Killed\|Cannot connect" && break
        sleep 0.25
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A loopback port that nothing listens on and that this script has not
# handed out before. It lies below the ephemeral range, so that the local
# end of a client connection made meanwhile cannot take it before the
# listener that it is for binds it (a RabbitMQ node binds its ports some
# twenty seconds after they are picked).
read -r ephemeral_low _ </proc/sys/net/ipv4/ip_local_port_range
((ephemeral_low > 20000)) || ephemeral_low=60000
used_ports=" "
free_port() {
    local port
    while :; do
        port=$((10000 + RANDOM % (ephemeral_low - 10000)))
        case $used_ports in *" $port "*) continue ;; esac
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            used_ports+="$port "
            echo "$port"
            return
        fi
    done
}

wait_for_port() { # port seconds
    local deadline=$((SECONDS + $2))
    until (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; do
        ((SECONDS < deadline)) || return 1
        sleep 0.5
    done
}

wait_for_line() { # file text seconds
    local deadline=$((SECONDS + $3))
    until grep -qF -- "$2" "$1" 2>/dev/null; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

start_mosquitto() { # port [name [configuration lines...]]
    local name=${2:-mosquitto}
    {
        printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nset_tcp_nodelay true\n' "$1"
        printf 'log_dest stderr\n'
        printf '%s\n' "${@:3}"
    } >"$work/$name.conf"
    "$mosquitto_bin" -c "$work/$name.conf" >>"$work/$name.log" 2>&1 &
    pids+=($!)
    last_mosquitto=$!
    wait_for_port "$1" 10
}

start_aedes() { # port
    (cd tests/brokers/aedes && exec node aedes-broker.mjs "$1") >"$work/aedes.log" 2>&1 &
    pids+=($!)
    wait_for_port "$1" 15
}

# The environment of one RabbitMQ node (and of rabbitmqctl talking to it).
rabbit_env() { # node
    local dir=$work/$1 args='-kernel inet_dist_use_interface {127,0,0,1}'
    env HOME="$work/home" ERL_EPMD_PORT="$epmd_port" ERL_EPMD_ADDRESS=127.0.0.1 \
        RABBITMQ_NODENAME="$1@localhost" RABBITMQ_CONFIG_FILE="$dir/rabbitmq.conf" \
        RABBITMQ_ENABLED_PLUGINS_FILE="$dir/enabled_plugins" RABBITMQ_MNESIA_BASE="$dir/mnesia" \
        RABBITMQ_LOG_BASE="$dir/log" RABBITMQ_PID_FILE="$dir/node.pid" \
        RABBITMQ_DIST_PORT="$(cat "$dir/dist_port")" \
        RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS="$args" RABBITMQ_CTL_ERL_ARGS="$args" "${@:2}"
}

rabbitmqctl_on() { # node command...
    rabbit_env "$1" timeout 60 /usr/lib/rabbitmq/bin/rabbitmqctl -n "$1@localhost" "${@:2}" \
        >>"$work/rabbitmqctl.log" 2>&1
}

start_rabbit_node() { # node mqtt-port
    local dir=$work/$1
    mkdir -p "$dir"
    free_port >"$dir/dist_port"
    echo '[rabbitmq_mqtt].' >"$dir/enabled_plugins"
    cat >"$dir/rabbitmq.conf" <<EOF
listeners.tcp.1 = 127.0.0.1:$(free_port)
mqtt.listeners.tcp.1 = 127.0.0.1:$2
mqtt.tcp_listen_options.nodelay = true
mqtt.allow_anonymous = true
mqtt.default_user = guest
mqtt.default_pass = guest
mqtt.vhost = /
mqtt.exchange = amq.topic
log.console = false
EOF
    rabbit_nodes+=("$1")
    rabbit_env "$1" "$rabbitmq_server" >"$dir/server.out" 2>&1 &
    pids+=($!)
}

kill_rabbit_node() { # node
    kill -9 "$(cat "$work/$1/node.pid")" 2>/dev/null || true
}

# The two nodes of the cluster, A and B, booting in the background.
start_cluster_nodes() {
    a_port=$(free_port)
    b_port=$(free_port)
    start_rabbit_node a "$a_port"
    start_rabbit_node b "$b_port"
}

# --- the scenarios --------------------------------------------------------

results=()
record() { # broker scenario outcome
    results+=("$1"$'\t'"$2"$'\t'"$3")
    printf '== %s / %s: %s\n' "$1" "$2" "$3"
}

# A file name for the files of one scenario.
file_name() { # broker scenario
    local name="$1-$2"
    echo "${name//[^A-Za-z0-9.]/-}"
}

# What a failed console run says: its first FAILED line, else its result.
failure_of() { # console output file
    local line
    line=$(grep -m1 -E '^ *[0-9.]+ +FAILED' "$1" | sed -E 's/^ *[0-9.]+ +FAILED +//') || true
    [ -n "$line" ] || line=$(grep -m1 '^result:' "$1" || echo "no result line")
    echo "$line"
}

# What a passing console run says: its summary's steps, and the line of the
# timeline that matters for the scenario, if one is given.
words_of() { # console output file [text of the timeline line]
    local steps line=""
    steps=$(grep -m1 -E '^ +steps ' "$1" | sed -E 's/^ +steps +//') || true
    [ -z "${2:-}" ] || line=$(grep -m1 -F -- "$2" "$1" | sed -E 's/^ *[0-9.]+ +//; s/ +/ /g') || true
    echo "${line:+$line; }$steps"
}

# Further options of the next simulator started (device-side district
# settings: credentials, client id, broker list, in-flight window).
simulator_options=()

start_simulator() { # name port qos
    "$simulator" --host 127.0.0.1 --port "$2" --qos "$3" --no-commands "${simulator_options[@]}" \
        >"$work/$1.sim" 2>&1 &
    pids+=($!)
    last_simulator=$!
    wait_for_line "$work/$1.sim" "ready on" 15
}

stop_simulator() {
    kill "$last_simulator" 2>/dev/null || true
    wait "$last_simulator" 2>/dev/null || true
}

# One whole lesson; passes when the console ends with PASS.
lesson() { # broker scenario device-port console-port qos [console options...]
    local name out
    name=$(file_name "$1" "$2")
    out=$work/$name.console
    if ! start_simulator "$name" "$3" "$5"; then
        record "$1" "$2" "FAIL: the simulator did not get ready: $(tail -n1 "$work/$name.sim")"
        return
    fi
    timeout "$lesson_timeout" "$console" demo --broker "127.0.0.1:$4" --qos "$5" --user "$user_id" "${@:6}" \
        >"$out" 2>&1 || true
    stop_simulator
    if grep -q '^result: PASS' "$out"; then
        record "$1" "$2" "pass (console: $(words_of "$out"))"
    else
        record "$1" "$2" "FAIL: $(failure_of "$out")"
    fi
}

# A lesson whose console should stop at once with the given cause.
refused_lesson() { # broker scenario port expected-text console options...
    local out
    out=$work/$(file_name "$1" "$2").console
    timeout "$lesson_timeout" "$console" demo --broker "127.0.0.1:$3" --user "$user_id" --timeout 3000 "${@:5}" \
        >"$out" 2>&1 || true
    if grep -qF -- "$4" "$out"; then
        record "$1" "$2" "pass (console: $(failure_of "$out"))"
    else
        record "$1" "$2" "FAIL: expected \"$4\", console: $(failure_of "$out")"
    fi
}

# A lesson that runs in the background until its class has started; then
# interrupt is run, and the lesson must still end with PASS, its console
# having printed the line expected.
interrupted_lesson() { # broker scenario port qos interrupt expected-line console-options...
    local name out console_pid
    name=$(file_name "$1" "$2")
    out=$work/$name.console
    if ! start_simulator "$name" "$3" "$4"; then
        record "$1" "$2" "FAIL: the simulator did not get ready: $(tail -n1 "$work/$name.sim")"
        return
    fi
    timeout "$lesson_timeout" "$console" demo --broker "127.0.0.1:$3" --qos "$4" --user "$user_id" --pace 300 \
        --timeout 10000 "${@:7}" >"$out" 2>&1 &
    console_pid=$!
    pids+=("$console_pid")
    if ! wait_for_line "$out" "the device started the class" 20; then
        wait "$console_pid" || true
        stop_simulator
        record "$1" "$2" "FAIL: the class did not start: $(failure_of "$out")"
        return
    fi
    "$5"
    local code=0
    wait "$console_pid" || code=$?
    stop_simulator
    echo "-- $1 / $2: what the console saw after the interruption:"
    sed -n '/the device started the class/,/^Summary/p' "$out" | sed '$d'
    if [ "$code" -eq 124 ]; then
        record "$1" "$2" "FAIL: the console hung"
    elif grep -q '^result: PASS' "$out" && grep -qF -- "$6" "$out"; then
        record "$1" "$2" "pass (console: $(words_of "$out" "$6"))"
    else
        record "$1" "$2" "FAIL: the lesson did not go on ($(failure_of "$out"))"
    fi
}

# Node A stops in the middle of the lesson; the console and the device, both
# on node A with node B in their broker lists, go on through node B.
stop_node_a() { kill_rabbit_node a; }

# The district configurations of mosquitto, each on a broker of its own
# (they start in a fraction of a second), while the RabbitMQ nodes boot.
district_rows() {
    local port dir=$work/district
    mkdir -p "$dir/persistence"
    # Started as root, mosquitto reads its files and saves as its own user.
    chmod 711 "$work" "$dir"
    chmod 777 "$dir/persistence"

    # Accounts, and an ACL covering both topic trees; then one covering
    # "lumo/#" only, as districts often write it: the device's handshake
    # topics ("/lumo/remote/...") are filtered and no device is found.
    mosquitto_passwd -b -c "$dir/passwords" teacher teacher-secret >/dev/null 2>&1
    mosquitto_passwd -b "$dir/passwords" device device-secret >/dev/null 2>&1
    printf 'teacher-secret\n' >"$dir/teacher.pw"
    printf 'device-secret\n' >"$dir/device.pw"
    printf 'pattern readwrite /lumo/remote/#\npattern readwrite lumo/remote/#\n' >"$dir/acl-both"
    printf 'pattern readwrite lumo/#\n' >"$dir/acl-lumo"
    chmod 644 "$dir/passwords" "$dir/teacher.pw" "$dir/device.pw" "$dir/acl-both" "$dir/acl-lumo"
    local account=(allow_anonymous\ false "password_file $dir/passwords")
    port=$(free_port)
    if start_mosquitto "$port" acl "${account[@]}" "acl_file $dir/acl-both"; then
        simulator_options=(--username device --password-file "$dir/device.pw")
        lesson mosquitto "password file + ACL of both trees" "$port" "$port" 2 \
            --username teacher --password-file "$dir/teacher.pw"
        kill "$last_mosquitto"
    else
        record mosquitto "password file + ACL of both trees" "FAIL: mosquitto did not start: $(tail -n1 "$work/acl.log")"
    fi
    port=$(free_port)
    if start_mosquitto "$port" acl-lumo "${account[@]}" "acl_file $dir/acl-lumo"; then
        start_simulator acl-lumo "$port" 2 || true
        refused_lesson mosquitto "ACL of lumo/# only (refused)" "$port" "waiting for a classroom device to answer" \
            --username teacher --password-file "$dir/teacher.pw"
        stop_simulator
        kill "$last_mosquitto"
    fi
    simulator_options=()

    # A packet limit and a one-message in-flight window, with the same
    # settings on both sides; then MQTT 5, where the console learns both from
    # the broker.
    port=$(free_port)
    if start_mosquitto "$port" limits "max_packet_size 4096" "max_inflight_messages 1"; then
        simulator_options=(--max-inflight 1 --max-packet 4096)
        lesson mosquitto "max_packet_size 4096" "$port" "$port" 2 --max-packet 4096 --max-inflight 1
        lesson mosquitto "max_inflight_messages 1, QoS 2" "$port" "$port" 2 --max-inflight 1 --max-packet 4096
        simulator_options=(--max-inflight 1 --mqtt-version 5)
        lesson mosquitto "MQTT 5, limits from CONNACK" "$port" "$port" 2 --mqtt-version 5
        simulator_options=()
        kill "$last_mosquitto"
    else
        record mosquitto "max_packet_size 4096" "FAIL: mosquitto did not start"
    fi

    # Empty client ids refused: the console says so, and runs with ids.
    port=$(free_port)
    if start_mosquitto "$port" client-id "allow_zero_length_clientid false"; then
        refused_lesson mosquitto "no client id (refused)" "$port" "refuses empty client ids; set one"
        simulator_options=(--client-id arm-sim-district)
        lesson mosquitto "allow_zero_length_clientid false" "$port" "$port" 2 --client-id console-district
        simulator_options=()
        kill "$last_mosquitto"
    fi

    # Persistence, and the broker restarted (SIGTERM, then started again)
    # in the middle of the lesson: both sides reconnect with their sessions
    # and outboxes, and the class goes on.
    persistent_port=$(free_port)
    if start_mosquitto "$persistent_port" persistent "persistence true" "persistence_location $dir/persistence/"; then
        simulator_options=(--reconnect --persistent --outbox 100)
        interrupted_lesson mosquitto "persistence + restart" "$persistent_port" 2 restart_persistent \
            "recovered, the class goes on" --reconnect --persistent --outbox 100
        simulator_options=()
        kill "$last_mosquitto"
    fi

    # A bridge from the console's broker to the device's, of both trees.
    local device_port console_port
    device_port=$(free_port)
    console_port=$(free_port)
    if start_mosquitto "$device_port" bridge-device &&
        start_mosquitto "$console_port" bridge-console "connection to-device" "address 127.0.0.1:$device_port" \
            "topic /lumo/remote/# both 2" "topic lumo/remote/# both 2" &&
        wait_for_line "$work/bridge-device.log" "New bridge connected" 10; then
        lesson mosquitto "bridge of both trees" "$device_port" "$console_port" 2
    else
        record mosquitto "bridge of both trees" "FAIL: the bridge did not connect"
    fi
}

restart_persistent() {
    kill -TERM "$last_mosquitto"
    wait "$last_mosquitto" 2>/dev/null || true
    "$mosquitto_bin" -c "$work/persistent.conf" >>"$work/persistent.log" 2>&1 &
    pids+=($!)
    last_mosquitto=$!
    wait_for_port "$persistent_port" 10 || echo "-- the persistent broker did not start again"
}

# The device-path and end-to-end tests of the suite, on another broker.
# INTEROP_CTEST=0 leaves them out.
suite_on() { # broker ctest-regex
    [ "${INTEROP_CTEST:-1}" = 1 ] || return 0
    if LUMO_TEST_BROKER=$1 ctest --test-dir build -R "$2" -j2 --output-on-failure >"$work/ctest-$1.log" 2>&1; then
        record "$1" "ctest: $2" "pass"
    else
        record "$1" "ctest: $2" "FAIL: $(grep -E '^ *[0-9]+ - ' "$work/ctest-$1.log" | tr -s ' ' | paste -sd, -)"
        tail -n 60 "$work/ctest-$1.log"
    fi
}

# --- run -------------------------------------------------------------------

# Before the RabbitMQ nodes boot, so that they do not compete for the CPU.
suite_on aedes 'device|rpc_mqtt|e2e|brokers'

mkdir -p "$work/home"
printf 'LUMOINTEROPCOOKIE' >"$work/home/.erlang.cookie"
chmod 400 "$work/home/.erlang.cookie"
epmd_port=$(free_port)

mosquitto_port=$(free_port)
aedes_port=$(free_port)

# The RabbitMQ nodes boot in the background while the others run; node A
# serves the single-node rows before node B joins it.
start_cluster_nodes

if start_mosquitto "$mosquitto_port"; then
    lesson mosquitto "lesson, user $user_id" "$mosquitto_port" "$mosquitto_port" 2
else
    record mosquitto "lesson, user $user_id" "FAIL: mosquitto did not start: $(tail -n1 "$work/mosquitto.log")"
fi
district_rows

if start_aedes "$aedes_port"; then
    lesson aedes "lesson, user $user_id" "$aedes_port" "$aedes_port" 2
    refused_lesson aedes "MQTT 5 (refused)" "$aedes_port" "refused MQTT 5" --mqtt-version 5
else
    record aedes "lesson, user $user_id" "FAIL: aedes did not start: $(tail -n1 "$work/aedes.log")"
fi

if wait_for_port "$a_port" "$node_boot_timeout"; then
    lesson rabbitmq "lesson, user $user_id" "$a_port" "$a_port" 1
    user_id="Zoë Ångström" lesson rabbitmq "lesson, user Zoë Ångström" "$a_port" "$a_port" 1
    refused_lesson rabbitmq "QoS 2 refused" "$a_port" "does not support QoS 2 (exactly once); use QoS 1"
    printf 'not-the-password\n' >"$work/wrong-password"
    refused_lesson rabbitmq "wrong password" "$a_port" "refused the credentials (bad user name or password)" \
        --qos 1 --username guest --password-file "$work/wrong-password"
    refused_lesson rabbitmq "MQTT 5 (refused)" "$a_port" "MQTT 5" --qos 1 --mqtt-version 5
else
    record rabbitmq "lesson, user $user_id" \
        "FAIL: the node did not open its MQTT port: $(tail -n1 "$work/a/server.out")"
fi

# One node per test program; the end-to-end device test would boot one per
# test function, which the CI budget does not cover.
suite_on rabbitmq 'tst_(login|msg|user)_device|rpc_mqtt|brokers'

# Why the cluster did not form: the step that failed, then what the nodes
# said last.
form_cluster() {
    wait_for_port "$a_port" "$node_boot_timeout" || { echo "node A did not open its MQTT port"; return 1; }
    wait_for_port "$b_port" "$node_boot_timeout" || { echo "node B did not open its MQTT port"; return 1; }
    local step
    for step in stop_app reset "join_cluster a@localhost" start_app; do
        # shellcheck disable=SC2086 # the step is a command and its argument
        rabbitmqctl_on b $step || { echo "rabbitmqctl $step on node B failed"; return 1; }
    done
    wait_for_port "$b_port" "$node_boot_timeout" || { echo "node B did not open its MQTT port again"; return 1; }
}

show_cluster_logs() {
    local node
    for node in a b; do
        echo "-- node $node, last lines of its output and log:"
        tail -n 20 "$work/$node/server.out" "$work/$node"/log/*.log 2>/dev/null || true
    done
    tail -n 20 "$work/rabbitmqctl.log" 2>/dev/null || true
}

# A node that did not come up on a loaded machine gets one more chance, with
# both nodes started afresh on new ports.
cluster_formed=true
if ! failure=$(form_cluster); then
    echo "-- the cluster did not form ($failure); both nodes start again"
    show_cluster_logs
    kill_rabbit_node a
    kill_rabbit_node b
    sleep 2
    rm -rf "$work/a" "$work/b" "$work/rabbitmqctl.log"
    start_cluster_nodes
    failure=$(form_cluster) || cluster_formed=false
fi
if $cluster_formed; then
    lesson "rabbitmq cluster" "lesson, device on A, console on B" "$a_port" "$b_port" 1
    simulator_options=(--reconnect --outbox 100 --brokers "127.0.0.1:$b_port")
    interrupted_lesson "rabbitmq cluster" "node A stops mid-lesson" "$a_port" 1 stop_node_a \
        "recovered, the class goes on" --reconnect --outbox 100 --brokers "127.0.0.1:$b_port"
    simulator_options=()
else
    record "rabbitmq cluster" "lesson, device on A, console on B" "FAIL: the two-node cluster did not form: $failure"
    show_cluster_logs
fi

# One table row; the columns are padded by characters, not bytes.
row() { # broker scenario result
    local pad1=$((18 - ${#1})) pad2=$((36 - ${#2}))
    ((pad1 > 0)) || pad1=0
    ((pad2 > 0)) || pad2=0
    printf '%s%*s %s%*s %s\n' "$1" "$pad1" '' "$2" "$pad2" '' "$3"
}

echo
row broker scenario result
row ------ -------- ------
failed=0
for entry in "${results[@]}"; do
    IFS=$'\t' read -r broker scenario outcome <<<"$entry"
    row "$broker" "$scenario" "$outcome"
    case $outcome in FAIL*) failed=1 ;; esac
done
exit "$failed"
