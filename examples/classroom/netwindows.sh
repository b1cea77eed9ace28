#!/bin/sh
# Two lumo-classroom windows on the networked engine, two processes on one X
# server, in a network namespace of their own: the teacher's window runs a
# lumo-server of its own (mosquitto, lumo-classroomd, Janus), the other
# joins at the address it prints; each window's self-test sees the other's
# video and chat; the teacher's window writes the screenshot. Janus
# never offers loopback for media, so the namespace has one veth address
# for it. Skips (exit 77) without root, unshare, Janus or an engine built
# with media.
#
#   netwindows.sh LUMO_CLASSROOM LUMO_SERVER LIBDIR SCREENSHOT
set -u
here=$(dirname "$0")
address=10.213.1.1

case "${1:-}" in
--inside)
    shift
    classroom=$1 screenshot=$4
    ip link set lo up && ip link add media0 type veth peer name media1 \
        && sysctl -qw net.ipv6.conf.all.disable_ipv6=1 && ip addr add $address/24 dev media0 \
        && ip link set media0 up && ip link set media1 up || exit 1
    LUMO_MEDIA_ADDRESS=$address exec sh "$here/runwindowed.sh" sh "$0" --pair "$classroom" "$screenshot"
    ;;
--pair)
    classroom=$2 screenshot=$3
    logs=$(mktemp -d)
    # Ada's window serves the room; Bo's joins at the address it prints.
    "$classroom" --server --room lesson --user t1 --name Ada --self-test --peer Bo \
        --screenshot "$screenshot" >"$logs/ada" 2>&1 &
    i=0
    until engine=$(sed -n 's/^lumo-classroom: the room is served at //p' "$logs/ada") && [ -n "$engine" ]; do
        i=$((i + 1))
        [ $i -gt 300 ] && break
        sleep 0.1
    done
    if [ -n "$engine" ]; then
        "$classroom" --engine "$engine" --room lesson --user s1 --name Bo --self-test --peer Ada >"$logs/bo" 2>&1 &
    else
        echo "Ada's window printed no address" >"$logs/bo"
    fi
    wait
    code=0
    for window in ada bo; do
        sed "s/^/[$window] /" "$logs/$window"
        grep -q "^self-test: all checks hold" "$logs/$window" || code=1
    done
    rm -rf "$logs"
    exit $code
    ;;
*)
    classroom=$1 server=$2 libdir=$3
    skip() {
        echo "SKIP: $1" >&2
        exit 77
    }
    [ "$(id -u)" = 0 ] || skip "the network namespace needs root"
    command -v unshare >/dev/null && command -v ip >/dev/null || skip "unshare or ip (iproute2) missing"
    command -v janus >/dev/null || skip "Janus is not installed"
    [ -x "$server" ] || skip "no lumo-server at $server"
    ldd "$libdir"/liblumortc-net*.so 2>/dev/null | grep -q libgstwebrtc \
        || skip "the networked engine was built without GStreamer media"
    exec unshare --net -- sh "$0" --inside "$@"
    ;;
esac
