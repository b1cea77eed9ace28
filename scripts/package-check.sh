#!/usr/bin/env bash
# Checks the installed SDK as an application developer meets it: installs the
# build into one prefix, moves that prefix elsewhere, and then, from the moved
# copy alone, builds and runs the minimal example through pkg-config and
# through find_package, builds a program against the loopback engine's
# control header, and runs the installed console's lessons.
#
#   scripts/package-check.sh [BUILD_DIR]    (default: build, already built)
#
# A build against Qt 6 (QT_MAJOR_VERSION=6 in its cache) is checked under its
# own names: the module lumosdk-qt6, the package LumoSdkQt6, the tools with
# the suffix "-qt6".
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$(realpath "${1:-build}")
work="$build/package-check"
qt_major=$(sed -n 's/^QT_MAJOR_VERSION:STRING=//p' "$build/CMakeCache.txt")
qt_major=${qt_major:-5}
suffix=""
[ "$qt_major" = 6 ] && suffix=-qt6
# The package's pkg-config module; a build for another Qt version names its own.
pc_name=${LUMO_PKGCONFIG_NAME:-lumosdk$suffix}

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
prefix="$work/moved"
pcfile=$(find "$prefix" -name "$pc_name.pc" | head -1)
libdir=$(realpath "$(dirname "$pcfile")/..")
export PKG_CONFIG_PATH="$libdir/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"

echo "=== pkg-config"
[ "$(realpath "$(pkg-config --variable=prefix "$pc_name")")" = "$prefix" ] \
    || { echo "$pc_name.pc names $(pkg-config --variable=prefix "$pc_name"), not the moved prefix $prefix"; exit 1; }
# Qt is built with reduced relocations: its users compile position-independent code.
# shellcheck disable=SC2046
g++ -std=c++17 -fPIC -o "$work/minimal-pkgconfig" examples/minimal/main.cpp $(pkg-config --cflags --libs "$pc_name")
LD_LIBRARY_PATH="$libdir" "$work/minimal-pkgconfig"

echo "=== pkg-config: the loopback engine's control header"
cat >"$work/devkit.cpp" <<'CPP'
// The calls of the README's section on developing without a real engine.
#include <lumosdk.h>
#include <rtc/loopbackcontrol.h>

namespace lb = rtc::loopback;

int main()
{
    const std::string room = "room-1_video";
    Sdk::User student("s1", 2, "Sam", true, true, false, false, false, false, false);
    lb::joinParticipant(room, "s1", student.toJson().toStdString(), "Sam");
    lb::participantChat(room, "s1", "hello");
    lb::participantGroupMsg(room, "s1", 7, R"({"answer":42})");
    lb::participantPaint(room, "s1", 1, "stroke");
    lb::startFrames();
    lb::stopFrames();
    const bool left = lb::leaveParticipant(room, "s1");
    lb::setMode(lb::Mode::Test);
    lb::reset();
    return left && lb::mode() == lb::Mode::Service ? 0 : 1;
}
CPP
# shellcheck disable=SC2046
g++ -std=c++17 -fPIC -o "$work/devkit" "$work/devkit.cpp" $(pkg-config --cflags --libs "$pc_name")
LD_LIBRARY_PATH="$libdir" "$work/devkit"

echo "=== pkg-config: the getting-started program of engine mode (no -fPIC or moc of its own)"
# shellcheck disable=SC2046
g++ -std=c++17 -o "$work/getting-started-engine" examples/getting-started/engine.cpp $(pkg-config --cflags --libs "$pc_name")
LD_LIBRARY_PATH="$libdir" "$work/getting-started-engine"

simulator="$prefix/bin/lumo-device-sim$suffix"
if [ -x "$simulator" ] && command -v mosquitto >/dev/null; then
    echo "=== pkg-config: the getting-started program of device mode, against the installed simulator"
    # shellcheck disable=SC2046
    g++ -std=c++17 -o "$work/getting-started-device" examples/getting-started/device.cpp \
        $(pkg-config --cflags --libs "$pc_name")
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$port" >"$work/mosquitto.conf"
    mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
    broker_pid=$!
    for _ in $(seq 50); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done
    "$simulator" --port "$port" --students 2 --no-commands >"$work/simulator.log" 2>&1 &
    simulator_pid=$!
    status=0
    LD_LIBRARY_PATH="$libdir" timeout 60 "$work/getting-started-device" "$port" || status=$?
    kill "$simulator_pid" "$broker_pid" 2>/dev/null || true
    wait "$simulator_pid" "$broker_pid" 2>/dev/null || true
    [ "$status" -eq 0 ] || { cat "$work/simulator.log"; echo "the device-mode program ended with $status"; exit 1; }
fi

echo "=== installed beside the headers: CamelCase headers, version header, logging categories"
includedir=$(pkg-config --variable=includedir "$pc_name")
for file in "$includedir/lumosdk_version.h" "$includedir/LumoSdk/LumoSdk" "$includedir/LumoSdk/LoginSession" \
            "$prefix/share/qlogging-categories$qt_major/lumosdk.categories"; do
    [ -f "$file" ] || { echo "not installed: $file"; exit 1; }
done

echo "=== find_package"
cmake -S "$source/examples/minimal" -B "$work/minimal-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DQT_MAJOR_VERSION="$qt_major" >/dev/null
cmake --build "$work/minimal-cmake" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/minimal-cmake/lumo-minimal"

# A project of the other Qt is sent to the other package, by name.
other_qt=6 other_package=LumoSdkQt6 package=LumoSdk
[ "$qt_major" = 6 ] && other_qt=5 other_package=LumoSdk package=LumoSdkQt6
echo "=== find_package from a Qt $other_qt project"
mkdir -p "$work/other-qt"
cat >"$work/other-qt/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(OtherQt LANGUAGES CXX)
find_package(Qt$other_qt QUIET COMPONENTS Core)
if(NOT Qt${other_qt}_FOUND)
    message(STATUS "no Qt $other_qt here")
    return()
endif()
find_package($package REQUIRED)
CMAKE
if cmake -S "$work/other-qt" -B "$work/other-qt/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/other-qt.log" 2>&1; then
    grep -q "no Qt $other_qt here" "$work/other-qt.log" \
        || { echo "find_package($package) succeeded in a Qt $other_qt project"; exit 1; }
    echo "(Qt $other_qt is not installed)"
else
    # CMake wraps the message: read it as one line.
    tr -s '\n ' '  ' <"$work/other-qt.log" | grep -q "use find_package($other_package) instead" \
        || { cat "$work/other-qt.log"; echo "the failure does not name $other_package"; exit 1; }
fi

console="$prefix/bin/lumo-console$suffix"
if [ -x "$console" ]; then
    echo "=== installed console, both modes and the networked engine (no library path set)"
    "$console" demo >"$work/console.log"
    "$console" demo --device >>"$work/console.log"
    "$console" demo --engine net >>"$work/console.log"
fi
echo "the moved package serves pkg-config and find_package consumers"
