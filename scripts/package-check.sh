#!/usr/bin/env bash
# Checks the installed SDK as an application developer meets it: installs the
# build into one prefix, moves that prefix elsewhere, and then, from the moved
# copy alone, builds and runs the minimal example through pkg-config and
# through find_package, builds a program against the loopback engine's
# control header, and runs the installed console's lesson.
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

echo "=== find_package"
cmake -S "$source/examples/minimal" -B "$work/minimal-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DQT_MAJOR_VERSION="$qt_major" >/dev/null
cmake --build "$work/minimal-cmake" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/minimal-cmake/lumo-minimal"

console="$prefix/bin/lumo-console$suffix"
if [ -x "$console" ]; then
    echo "=== installed console, both modes (no library path set)"
    "$console" demo >"$work/console.log"
    "$console" demo --device >>"$work/console.log"
fi
echo "the moved package serves pkg-config and find_package consumers"
