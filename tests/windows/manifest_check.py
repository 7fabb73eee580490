#!/usr/bin/env python3
"""The application manifest of the Windows program.

Usage: manifest_check.py PATH-TO-b64extract.exe PATH-TO-MANIFEST OBJDUMP

Windows refuses to start a program whose manifest is not well-formed XML, and
Wine does not check it, so this is where a broken one shows: the manifest must
parse, ask for long paths and for no elevation, and be in the .exe byte for byte
as the resource of type 24 (RT_MANIFEST) that Windows reads at start.
"""

import subprocess
import sys
import xml.etree.ElementTree as ElementTree

ASSEMBLY = "{urn:schemas-microsoft-com:asm.v1}"
V3 = "{urn:schemas-microsoft-com:asm.v3}"
SETTINGS = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def problems(program: str, manifest: str, objdump: str) -> list[str]:
    text = open(manifest, "rb").read()
    found = []
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return [f"{manifest} is not well-formed: {error}"]
    if root.tag != ASSEMBLY + "assembly":
        found.append(f"the root element is {root.tag}, not assembly")
    long_paths = root.findtext(f"{V3}application/{V3}windowsSettings/{SETTINGS}longPathAware")
    if long_paths != "true":
        found.append(f"longPathAware is {long_paths!r}, not 'true'")
    level = root.find(f".//{V3}requestedExecutionLevel")
    if level is None or level.get("level") != "asInvoker":
        found.append("no requestedExecutionLevel asInvoker")
    if text not in open(program, "rb").read():
        found.append(f"{program} does not hold the manifest")
    headers = subprocess.run([objdump, "-p", program], capture_output=True, text=True,
                             check=True).stdout
    if "Entry: ID: 0x000018" not in headers:
        found.append(f"{program} has no resource of type 24 (RT_MANIFEST)")
    return found


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__.splitlines()[2], file=sys.stderr)
        return 2
    found = problems(*sys.argv[1:])
    for problem in found:
        print(f"FAIL {problem}")
    if not found:
        print("manifest_check: the manifest parses and is the program's")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
