#!/usr/bin/env bash
# Builds the SDK against Qt 6 into ./build-qt6, runs its tests, checks its
# installed package (scripts/package-check.sh) and builds and tests the
# classroom window against it (scripts/classroom.sh). When the Qt 5 build in
# ./build is there (scripts/test.sh), the device lesson also runs across the
# two builds (tst_e2e_crossbuild), and both are installed into one prefix,
# side by side, with the minimal example built and run against each package.
# Extra CMake arguments: LUMO_CMAKE_ARGS.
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
scripts/package-check.sh build-qt6
scripts/classroom.sh build-qt6
((${#peer[@]})) || exit 0

echo "=== the Qt 5 and the Qt 6 package side by side"
prefix="$PWD/build-qt6/side-by-side"
rm -rf "$prefix"
cmake --install build --prefix "$prefix" >/dev/null
cmake --install build-qt6 --prefix "$prefix" >/dev/null
for file in lib/liblumosdk.so.1 lib/liblumortc.so.1 lib/liblumosdk-qt6.so.1 lib/liblumortc-qt6.so.1 \
    include/lumosdk/lumosdk.h include/lumosdk-qt6/lumosdk.h \
    lib/cmake/LumoSdk/LumoSdkConfig.cmake lib/cmake/LumoSdkQt6/LumoSdkQt6Config.cmake \
    lib/pkgconfig/lumosdk.pc lib/pkgconfig/lumosdk-qt6.pc \
    bin/lumo-console bin/lumo-device-sim bin/lumo-console-qt6 bin/lumo-device-sim-qt6; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
# The example against each package must load its own SDK, engine and Qt.
for major in 5 6; do
    example="$prefix/example-qt$major"
    cmake -S examples/minimal -B "$example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
        -DQT_MAJOR_VERSION=$major >/dev/null
    cmake --build "$example" >/dev/null
    suffix=""
    [ $major = 6 ] && suffix=-qt6
    libraries=$(LD_LIBRARY_PATH="$prefix/lib" ldd "$example/lumo-minimal")
    for wanted in "liblumosdk$suffix.so.1 => $prefix" "liblumortc$suffix.so.1 => $prefix" "libQt${major}Core.so"; do
        grep -qF "$wanted" <<<"$libraries" || { echo "lumo-minimal (Qt $major) does not link $wanted"; exit 1; }
    done
    LD_LIBRARY_PATH="$prefix/lib" "$example/lumo-minimal"
done
"$prefix/bin/lumo-console-qt6" demo --device >"$prefix/console-qt6.log" \
    || { tail -20 "$prefix/console-qt6.log"; exit 1; }
echo "both packages serve their applications from one prefix"
