#!/usr/bin/env bash
# Builds the API reference into build/docs/html with Doxygen (docs/Doxyfile),
# and as the Qt help file build/docs/lumosdk.qch (qhelpgenerator) that Qt
# Creator and Qt Assistant open; Qt's own classes link to Qt's reference
# through the tag files of Debian's qtbase5-doc-dev. An installation of the
# build (cmake --install build) then puts both into share/doc/lumosdk.
# Fails on any warning, among them every public class, function, signal or
# enum left undocumented, and on any undocumented enumerator (which Doxygen
# does not warn about; scripts/undocumented-enumerators.py reads its XML). A
# probe header with an undocumented member and enumerator is checked first,
# so that neither check can be switched off unnoticed.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
ensure_packages doxygen python3 qhelpgenerator-qt5 qtbase5-doc-dev
qhelpgenerator=/usr/lib/qt5/bin/qhelpgenerator
qt_tags=/usr/share/qt5/doc

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
# run_doxygen OUTPUT_DIR [INPUT]: docs/Doxyfile, with another input if given.
run_doxygen() {
    { cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = $1"; [ -z "${2:-}" ] || echo "INPUT = $2"; } | doxygen -
}
cat >"$probe/member.h" <<'H'
/** A documented class. */
class Probe
{
public:
    void undocumented();
};
H
cat >"$probe/enumerator.h" <<'H'
/** A documented class. */
class Probe
{
public:
    /** A documented enum. */
    enum Kind { Documented, ///< documented
                Undocumented };
};
H
if run_doxygen "$probe/member" "$probe/member.h" >/dev/null 2>&1; then
    echo "docs/Doxyfile lets an undocumented member pass" >&2
    exit 1
fi
run_doxygen "$probe/enumerator" "$probe/enumerator.h" >/dev/null 2>&1
if scripts/undocumented-enumerators.py "$probe/enumerator/xml" 2>/dev/null; then
    echo "scripts/undocumented-enumerators.py lets an undocumented enumerator pass" >&2
    exit 1
fi

rm -rf build/docs
mkdir -p build
{
    cat docs/Doxyfile
    echo "OUTPUT_DIRECTORY = build/docs"
    echo "GENERATE_QHP = YES"
    echo "QCH_FILE = ../lumosdk.qch"
    echo "QHP_NAMESPACE = org.lumo.sdk.$(sed -n 's/^project(LumoSdk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt | tr -d .)"
    echo "QHP_VIRTUAL_FOLDER = lumosdk"
    echo "QHG_LOCATION = $qhelpgenerator"
    echo "TAGFILES = $qt_tags/qtcore/qtcore.tags=https://doc.qt.io/qt-5/ $qt_tags/qtnetwork/qtnetwork.tags=https://doc.qt.io/qt-5/"
} | doxygen -
scripts/undocumented-enumerators.py build/docs/xml
[ -s build/docs/lumosdk.qch ] || { echo "qhelpgenerator made no build/docs/lumosdk.qch" >&2; exit 1; }
grep -q 'href="https://doc.qt.io/qt-5/qstring.html"' build/docs/html/classLoginSession.html \
    || { echo "the reference does not link Qt's classes to Qt's reference" >&2; exit 1; }

# Installed with the package when built.
if [ -f build/CMakeCache.txt ]; then
    prefix=$(mktemp -d)
    trap 'rm -rf "$probe" "$prefix"' EXIT
    cmake --install build --prefix "$prefix" >/dev/null
    for file in share/doc/lumosdk/html/index.html share/doc/lumosdk/lumosdk.qch; do
        [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
    done
fi
echo "API reference: build/docs/html/index.html, Qt help file build/docs/lumosdk.qch"
