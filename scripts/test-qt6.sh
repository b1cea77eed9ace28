#!/usr/bin/env bash
# Builds the SDK against Qt 6 into ./build-qt6 and runs the tests there.
# When the Qt 5 build in ./build is present (scripts/test.sh), the device
# lesson also runs across the two builds (tst_e2e_crossbuild), and both are
# installed into one scratch prefix, side by side, with the example built
# and run against each package. Extra CMake arguments: LUMO_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
ensure_packages "${lumo_packages[@]}" "${lumo_qt6_packages[@]}"

peer=()
[ -x build/tools/console/lumo-console ] && peer=(-DLUMO_PEER_BUILD_DIR="$PWD/build")
# shellcheck disable=SC2086
cmake -S . -B build-qt6 -G Ninja -DQT_MAJOR_VERSION=6 -DLUMO_WERROR=ON "${peer[@]}" ${LUMO_CMAKE_ARGS:-}
cmake --build build-qt6 -j"$(nproc)"
ctest --test-dir build-qt6 --output-on-failure -j"$(nproc)"
((${#peer[@]})) || exit 0

prefix="$PWD/build-qt6/install"
rm -rf "$prefix" build-qt6/example build-qt6/example-qt5
cmake --install build --prefix "$prefix" >/dev/null
cmake --install build-qt6 --prefix "$prefix" >/dev/null
for file in lib/liblumosdk.so.1 lib/liblumortc.so.1 lib/liblumosdk-qt6.so.1 lib/liblumortc-qt6.so.1 \
    include/lumosdk/lumosdk.h include/lumosdk-qt6/lumosdk.h \
    lib/cmake/LumoSdk/LumoSdkConfig.cmake lib/cmake/LumoSdkQt6/LumoSdkQt6Config.cmake \
    lib/pkgconfig/lumosdk.pc lib/pkgconfig/lumosdk-qt6.pc; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done

# The example against each package; each must load its own SDK and Qt.
for major in 5 6; do
    example=build-qt6/example-qt$major
    cmake -S examples/minimal -B "$example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
        -DQT_MAJOR_VERSION=$major >/dev/null
    cmake --build "$example"
    suffix=""
    [ $major = 6 ] && suffix=-qt6
    libraries=$(LD_LIBRARY_PATH="$prefix/lib" ldd "$example/lumo-minimal")
    for wanted in "liblumosdk$suffix.so.1 => $prefix" "liblumortc$suffix.so.1 => $prefix" "libQt${major}Core.so"; do
        grep -qF "$wanted" <<<"$libraries" || { echo "lumo-minimal (Qt $major) does not link $wanted"; exit 1; }
    done
    LD_LIBRARY_PATH="$prefix/lib" "$example/lumo-minimal"
done
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --libs lumosdk-qt6 | grep -q -- "-llumosdk-qt6 -llumortc-qt6" || {
    echo "pkg-config lumosdk-qt6 does not name the Qt 6 libraries"
    exit 1
}
