#!/usr/bin/python3
"""What each built executable of Korvane declares and imports, read from its
bytes: its manifest (the resource RT_MANIFEST 1, English) holds exactly what
res/korvane.manifest means it to, and it imports none of the optional calls
of engine/optional_calls.h, which it looks up at run time instead.

executable.py EXE... checks each and prints what it found; dist/check.py
checks the release's Korvane.exe with the same functions.
"""
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RT_MANIFEST = 24
ENGLISH = 0x0409

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
# Every element of the manifest with its attributes and text: run as the
# user who starts it, never elevated; per-monitor aware (PerMonitorV2 from
# Windows 10 1703, PerMonitor before it, "true" for 7 and 8, "/pm" for 8.1).
# Nothing else: no supportedOS list and no common controls dependency, as
# Korvane uses no common control.
EXPECTED_MANIFEST = [
    ("assembly", {"manifestVersion": "1.0"}, ""),
    ("assembly/trustInfo", {}, ""),
    ("assembly/trustInfo/security", {}, ""),
    ("assembly/trustInfo/security/requestedPrivileges", {}, ""),
    ("assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel",
     {"level": "asInvoker", "uiAccess": "false"}, ""),
    ("assembly/application", {}, ""),
    ("assembly/application/windowsSettings", {}, ""),
    ("assembly/application/windowsSettings/dpiAware", {}, "true/pm"),
    ("assembly/application/windowsSettings/dpiAwareness", {}, "PerMonitorV2, PerMonitor"),
]
NAMESPACES = {
    "assembly": ASM_V1, "trustInfo": ASM_V3, "security": ASM_V3, "requestedPrivileges": ASM_V3,
    "requestedExecutionLevel": ASM_V3, "application": ASM_V3, "windowsSettings": ASM_V3,
    "dpiAware": SETTINGS_2005, "dpiAwareness": SETTINGS_2016,
}


def optional_calls():
    """(module, name, Windows version) of each row of the table of optional calls."""
    with open(os.path.join(SOURCE_DIR, "engine", "optional_calls.h"), encoding="utf-8") as f:
        text = f.read()
    rows = re.findall(r'\bCALL\(\s*(\w+),\s*(\w+),.*?"([^"]+)"\)', text, re.DOTALL)
    if not rows:
        sys.exit("executable: no row read from engine/optional_calls.h")
    return rows


def looked_up_only():
    """The names that no executable may import."""
    return {name for _, name, _ in optional_calls()}


def resources(exe):
    """{(type, name, language): bytes} of a PE image's resource section."""
    (header,) = struct.unpack_from("<I", exe, 0x3C)
    if exe[header:header + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections, optional_size = struct.unpack_from("<H12xH", exe, header + 6)
    optional = header + 24
    (magic,) = struct.unpack_from("<H", exe, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", exe, directories + 2 * 8)
    table = optional + optional_size
    spans = [struct.unpack_from("<8xIIII", exe, table + 40 * i) for i in range(sections)]

    def offset(rva):
        for virtual_size, address, raw_size, raw in spans:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} in no section")

    if rsrc_size == 0:
        return {}
    base = offset(rsrc_rva)

    def entries(at):
        named, ids = struct.unpack_from("<12xHH", exe, base + at)
        for i in range(named + ids):
            key, target = struct.unpack_from("<II", exe, base + at + 16 + 8 * i)
            if key & 0x80000000:
                (length,) = struct.unpack_from("<H", exe, base + (key & 0x7FFFFFFF))
                start = base + (key & 0x7FFFFFFF) + 2
                key = exe[start:start + 2 * length].decode("utf-16-le")
            yield key, target

    found = {}
    for kind, names in entries(0):
        for name, languages in entries(names & 0x7FFFFFFF):
            for language, leaf in entries(languages & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", exe, base + leaf)
                found[(kind, name, language)] = exe[offset(rva):offset(rva) + size]
    return found


def manifest_problems(exe):
    """What is wrong with the manifest of the PE image `exe`, as sentences."""
    manifests = {key: data for key, data in resources(exe).items() if key[0] == RT_MANIFEST}
    if list(manifests) != [(RT_MANIFEST, 1, ENGLISH)]:
        return [f"its manifests are {sorted(k[1:] for k in manifests)}, not one, id 1, English"]
    root = ElementTree.fromstring(manifests[(RT_MANIFEST, 1, ENGLISH)])
    found = []

    def walk(element, path):
        namespace, _, tag = element.tag[1:].partition("}")
        path = f"{path}/{tag}" if path else tag
        if NAMESPACES.get(tag) != namespace:
            found.append((path, {"namespace": namespace}, ""))
        found.append((path, dict(element.attrib), (element.text or "").strip()))
        for child in element:
            walk(child, path)

    walk(root, "")
    problems = [f"its manifest lacks {row}" for row in EXPECTED_MANIFEST if row not in found]
    problems += [f"its manifest declares {row} besides" for row in found if row not in EXPECTED_MANIFEST]
    if not problems and found != EXPECTED_MANIFEST:
        problems.append(f"its manifest declares {found} in another order or more than once")
    return problems


def imported_functions(path):
    """The names of the functions that the import table names, of every DLL."""
    out = subprocess.run(["/usr/bin/x86_64-w64-mingw32-objdump", "-p", path], check=True,
                         capture_output=True, text=True).stdout
    return set(re.findall(r"^\t[0-9a-f]+\t\s*\d+\s+(\w+)$", out, re.MULTILINE))


def import_problems(path):
    """Imports of the table's calls; and each of them named in the image, as its
    lookup names it, so that the rows read here are the ones it was built with."""
    functions = imported_functions(path)
    if not functions:
        return ["no imported function read from it"]
    with open(path, "rb") as f:
        exe = f.read()
    names = looked_up_only()
    return ([f"it imports {function}, which it must look up at run time"
             for function in sorted(functions & names)] +
            [f"it does not name {name}, a row of the table"
             for name in sorted(names) if b"\0" + name.encode() + b"\0" not in exe])


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: executable.py EXE...")
    calls = ", ".join(f"{name} ({module}, {since})" for module, name, since in optional_calls())
    print(f"executable: looked up at run time: {calls}")
    problems = 0
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            exe = f.read()
        found = manifest_problems(exe) + import_problems(path)
        for problem in found:
            print(f"executable: FAIL: {os.path.basename(path)}: {problem}")
        if not found:
            print(f"executable: {os.path.basename(path)}: its manifest as meant, none of them imported")
        problems += len(found)
    if problems:
        sys.exit(f"executable: {problems} failure(s)")


if __name__ == "__main__":
    main()
