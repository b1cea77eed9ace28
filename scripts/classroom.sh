#!/usr/bin/env bash
# Installs the SDK built in BUILD_DIR into BUILD_DIR/install, builds the
# classroom window examples against that package (the Qt Widgets one and the
# Qt Quick one) and runs their tests, among them short lessons in real
# windows, on the loopback engine and with a private classroom device. The
# screenshots stay in BUILD_DIR/classroom/classroom.png and
# classroom-device.png, classroom-net.png (two windows on the networked
# engine, where Janus runs), and BUILD_DIR/classroom-qml/classroom-qml.png. A
# build against Qt 6 (QT_MAJOR_VERSION=6 in its cache) gives the examples'
# Qt 6 variants.
#
#   scripts/classroom.sh [BUILD_DIR]    (default: build, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

qt_major=$(sed -n 's/^QT_MAJOR_VERSION:STRING=//p' "$build/CMakeCache.txt")
source scripts/packages.sh
if [ "${qt_major:-5}" = 6 ]; then
    ensure_packages "${classroom_packages[@]}" "${classroom_qml_qt6_packages[@]}"
else
    ensure_packages "${classroom_packages[@]}" "${classroom_qml_packages[@]}"
fi

prefix="$build/install"
rm -rf "$prefix" "$build/classroom" "$build/classroom-qml"
cmake --install "$build" --prefix "$prefix" >/dev/null
for example in classroom classroom-qml; do
    cmake -S "examples/$example" -B "$build/$example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DQT_MAJOR_VERSION="${qt_major:-5}"
    cmake --build "$build/$example"
    LD_LIBRARY_PATH="$prefix/lib" ctest --test-dir "$build/$example" --output-on-failure
done
for picture in "$build"/classroom/classroom*.png "$build"/classroom-qml/*.png; do
    if [ -f "$picture" ]; then echo "screenshot: $picture"; fi
done
