#!/usr/bin/env python3
"""Lists the enumerators that Doxygen's XML output leaves undocumented.

Doxygen warns about undocumented classes, functions, signals and enums, but
not about a single undocumented value of a documented enum; this fills that
gap. Usage: undocumented-enumerators.py XML_DIR. Exits 1 when one is found.
"""
import pathlib
import sys
import xml.etree.ElementTree as ElementTree


def described(element):
    return any("".join(element.find(tag).itertext()).strip()
               for tag in ("briefdescription", "detaileddescription") if element.find(tag) is not None)


def main(xml_dir):
    found = []
    for path in sorted(pathlib.Path(xml_dir).glob("*.xml")):
        root = ElementTree.parse(path).getroot()
        for enum in root.iter("memberdef"):
            if enum.get("kind") != "enum":
                continue
            location = enum.find("location")
            for value in enum.iter("enumvalue"):
                if not described(value):
                    found.append(f"{location.get('file')}:{location.get('line')}: enumerator "
                                 f"{enum.findtext('qualifiedname') or enum.findtext('name')}::"
                                 f"{value.findtext('name')} is not documented")
    for line in sorted(set(found)):
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
