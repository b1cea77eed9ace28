#!/usr/bin/env bash
# Builds the API reference into build/docs/html with Doxygen (docs/Doxyfile).
# Fails on any warning, among them every public class, function, signal or
# enum left undocumented, and on any undocumented enumerator (which Doxygen
# does not warn about; scripts/undocumented-enumerators.py reads its XML). A
# probe header with an undocumented member and enumerator is checked first,
# so that neither check can be switched off unnoticed.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
ensure_packages doxygen python3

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
run_doxygen build/docs
scripts/undocumented-enumerators.py build/docs/xml
echo "API reference: build/docs/html/index.html"
