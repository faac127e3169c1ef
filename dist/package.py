#!/usr/bin/python3
"""Writes the release zips and their SHA256SUMS from the two built executables.

package.py OUT_DIR WIN32_EXE WIN64_EXE, with SOURCE_DATE_EPOCH set. Each
executable goes in without its debug information and symbols, its PE time
set to SOURCE_DATE_EPOCH (strip takes it from there). The zips depend only on
the file contents, the version in res/korvane.rc and SOURCE_DATE_EPOCH:
entries sorted, one fixed time and mode, no extra fields. Each zip holds its
files in one folder named like the zip, so that unpacking it anywhere (even
"Extract here" in Downloads) puts Korvane.exe in a folder of its own, apart
from any DLL lying there that Windows would load into it.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
READ_ME = os.path.join(SOURCE_DIR, "dist", "README.txt")
RESOURCE_SCRIPT = os.path.join(SOURCE_DIR, "res", "korvane.rc")
TRIPLES = {"win32": "i686-w64-mingw32", "win64": "x86_64-w64-mingw32"}
# Zip times are MS-DOS times: two-second steps from 1980 on.
EARLIEST_ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def version():
    """The version block's file version, as in the program's file properties."""
    with open(RESOURCE_SCRIPT, encoding="utf-8") as f:
        match = re.search(r"^\s*FILEVERSION\s+(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*$",
                          f.read(), re.MULTILINE)
    if not match:
        sys.exit(f"package: no FILEVERSION in {RESOURCE_SCRIPT}")
    return ".".join(match.groups())


def stripped(bits, exe, out_dir):
    path = os.path.join(out_dir, f"Korvane-{bits}.exe")
    subprocess.run([f"/usr/bin/{TRIPLES[bits]}-strip", "-o", path, exe], check=True)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def zip_time(epoch):
    return max(time.gmtime(epoch)[:6], EARLIEST_ZIP_TIME)


def read_me():
    """The read-me with Windows line ends, for Notepad."""
    with open(READ_ME, "rb") as f:
        return f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def write_zip(path, members, date_time):
    with zipfile.ZipFile(path, "w") as archive:
        for name in sorted(members):
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            archive.writestr(info, members[name], compresslevel=9)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: package.py OUT_DIR WIN32_EXE WIN64_EXE")
    out_dir, win32_exe, win64_exe = sys.argv[1:]
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        sys.exit("package: SOURCE_DATE_EPOCH must be the commit time in seconds")
    date_time = zip_time(int(epoch))
    readme = read_me()

    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    sums = []
    for bits, exe in (("win32", win32_exe), ("win64", win64_exe)):
        folder = f"Korvane-{version()}-{bits}"
        members = {f"{folder}/Korvane.exe": stripped(bits, exe, out_dir),
                   f"{folder}/README.txt": readme}
        name = f"{folder}.zip"
        path = os.path.join(out_dir, name)
        write_zip(path, members, date_time)
        with open(path, "rb") as f:
            sums.append(f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n")
    with open(os.path.join(out_dir, "SHA256SUMS"), "w", encoding="ascii", newline="\n") as f:
        f.writelines(sums)
    for line in sums:
        print("dist: " + line.strip())


if __name__ == "__main__":
    main()
