#!/usr/bin/python3
"""Writes the release zips, PACKAGES.txt and their SHA256SUMS from the two built
executables.

package.py OUT_DIR WIN32_EXE WIN64_EXE [WIN32_BUNDLE_LIST WIN64_BUNDLE_LIST],
with SOURCE_DATE_EPOCH set. Each program zip holds Korvane.exe and README.txt,
the Windows user's part of README.md in plain text (dist/readme.py).
PACKAGES.txt names the Debian release and the versions of the packages whose
files make the zips' bytes. With the test bundles' lists (test-bundle.txt of
the win32 and win64 builds, written by dist/tests/CMakeLists.txt) it also
writes the test bundles, Korvane-<version>-tests-win32.zip and -win64.zip:
the listed test programs and what they start, stripped as Korvane.exe is,
the release's Korvane.exe, their read-me and run-tests.cmd. Each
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readme  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(SOURCE_DIR, "README.md")
TESTS_READ_ME = os.path.join(SOURCE_DIR, "dist", "tests", "README.txt")
RESOURCE_SCRIPT = os.path.join(SOURCE_DIR, "res", "korvane.rc")
TRIPLES = {"win32": "i686-w64-mingw32", "win64": "x86_64-w64-mingw32"}
# Zip times are MS-DOS times: two-second steps from 1980 on.
EARLIEST_ZIP_TIME = (1980, 1, 1, 0, 0, 0)
# The Debian packages whose files go into the zips' bytes: the compilers and
# their runtime libraries, the linker, strip and windres, the headers and
# import libraries, the build tools, and zlib, which deflates the zips (the
# packer's own Python is added by its file).
BUILD_PACKAGES = [
    "g++-mingw-w64-i686-posix", "g++-mingw-w64-x86-64-posix",
    "gcc-mingw-w64-i686-posix", "gcc-mingw-w64-x86-64-posix", "gcc-mingw-w64-base",
    "binutils-mingw-w64-i686", "binutils-mingw-w64-x86-64",
    "mingw-w64-common", "mingw-w64-i686-dev", "mingw-w64-x86-64-dev",
    "cmake", "make", "zlib1g",
]


def version():
    """The version block's file version, as in the program's file properties."""
    with open(RESOURCE_SCRIPT, encoding="utf-8") as f:
        match = re.search(r"^\s*FILEVERSION\s+(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*$",
                          f.read(), re.MULTILINE)
    if not match:
        sys.exit(f"package: no FILEVERSION in {RESOURCE_SCRIPT}")
    return ".".join(match.groups())


def stripped(bits, exe, out_dir):
    path = os.path.join(out_dir, f"stripped-{bits}-{os.path.basename(exe)}")
    subprocess.run([f"/usr/bin/{TRIPLES[bits]}-strip", "-o", path, exe], check=True)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def zip_time(epoch):
    return max(time.gmtime(epoch)[:6], EARLIEST_ZIP_TIME)


def windows_text(data):
    """Windows line ends, for Notepad and cmd."""
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def read_me(path):
    with open(path, "rb") as f:
        return windows_text(f.read())


def windows_read_me():
    """The program zips' README.txt, from README.md."""
    with open(README, encoding="utf-8") as f:
        text = readme.render(f.read())
    if not text.isascii():
        # Notepad before Windows 10 reads a file without a byte-order mark
        # in the ANSI code page.
        sys.exit("package: the Windows read-me in README.md holds letters outside ASCII")
    return windows_text(text.encode("ascii"))


def owner(path):
    """The Debian package that holds a file, or None. dpkg knows a file by the
    path its package gave it, which a symbolic link or the merged /usr hides."""
    real = os.path.realpath(path)
    for candidate in dict.fromkeys([real, re.sub(r"^/usr/", "/", real), path]):
        found = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0].split(",")[0].strip()
    return None


def installed(names):
    """"PACKAGE VERSION ARCHITECTURE" of each package as installed for this
    machine's own architecture (a package of another one, say i386 for Wine,
    builds nothing here), sorted; None when one is not installed."""
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version} ${Architecture}\n", *names],
                         capture_output=True, text=True)
    native = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                            text=True).stdout.strip()
    if out.returncode != 0:
        return None
    return sorted(line for line in out.stdout.splitlines() if line.split()[-1] in (native, "all"))


def build_packages():
    """PACKAGES.txt: the Debian release, then each package with its version
    and architecture."""
    with open("/etc/debian_version", encoding="ascii") as f:
        release = f.read().strip()
    python = owner(sys.executable)
    if python is None:
        sys.exit(f"package: {sys.executable} is no Debian package's; run it with /usr/bin/python3")
    lines = installed(sorted(set(BUILD_PACKAGES) | {python}))
    if lines is None:
        sys.exit("package: not every package of BUILD_PACKAGES is installed")
    return "".join(line + "\n" for line in [f"Debian {release}"] + lines).encode("ascii")


def write_zip(path, members, date_time):
    with zipfile.ZipFile(path, "w") as archive:
        for name in sorted(members):
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            archive.writestr(info, members[name], compresslevel=9)


def read_bundle_list(path):
    """The lines of a test-bundle.txt, split at their tabs."""
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def unplaced_tests(lines):
    """CTest tests of the build that are neither bundled nor Linux-only."""
    bundled = {line[1] for line in lines if line[0] == "test"}
    linux_only = [re.compile(line[1]) for line in lines if line[0] == "linux-only"]
    return [line[1] for line in lines if line[0] == "ctest" and line[1] not in bundled
            and not any(p.search(line[1]) for p in linux_only)]


def cmd_argument(argument):
    """One argument of a command in run-tests.cmd, quoted (cmd splits at = and ,)."""
    if any(c in argument for c in '"%^&|<>!'):
        sys.exit(f"package: {argument!r} cannot be passed through run-tests.cmd")
    return f'"{argument}"'


def run_tests_cmd(tests):
    """run-tests.cmd: the programs in the list's order, one line each."""
    calls = "".join(
        f"call :run {name} {cmd_argument(folder.replace('/', chr(92)))} "
        f"{' '.join(cmd_argument(a) for a in [program] + arguments)}\n"
        for name, folder, program, *arguments in tests)
    return RUN_TESTS_CMD.replace("@CALLS@\n", calls).encode("ascii")


# Paths stay relative to the bundle's folder: a path expanded by cmd loses
# the ! of a folder's name to delayed expansion (so it is never enabled where
# a path goes through), and Wine's cmd loses the % of one from %~dp0.
RUN_TESTS_CMD = r"""@echo off
rem Runs Korvane's tests in this folder one after another and prints one line
rem per test program: passed, failed or skipped (with the reason). The same
rem lines go into results.txt here, after the Windows version; each program's
rem own output goes to logs\NAME.txt. Ends with the counts, and with exit
rem code 1 when any failed. Started from Explorer, it waits for a key at the
rem end, so that its window stays open.
setlocal DisableDelayedExpansion
rem Explorer runs a script as cmd /c ""PATH" ", in a window that closes when
rem the script ends.
set "explorer="
set "tail=%cmdcmdline:~-3%"
set "tail=%tail:"=Q%"
if "%tail%"=="Q Q" set "explorer=1"
rem pushd, unlike cd, also enters a folder on a network share.
pushd "%~dp0" 2>nul
if not exist run-tests.cmd (
  echo Start run-tests.cmd from its own folder.
  if defined explorer pause
  exit /b 2
)
if not exist logs mkdir logs
>results.txt ver
set passed=0
set failed=0
set skipped=0
set "reason="
set "text=These lines also go into results.txt in this folder."
call :report
@CALLS@
if %skipped%==0 (
  set "text=%passed% passed, %failed% failed"
) else (
  set "text=%passed% passed, %failed% failed, %skipped% skipped"
)
set "reason="
call :report
if defined explorer pause
if not %failed%==0 exit /b 1
exit /b 0

rem NAME FOLDER PROGRAM [ARGUMENT...]: runs FOLDER\PROGRAM from this folder;
rem exit code 0 is a pass, 77 a skip whose reason is the last line of its
rem output. A pass whose program skipped checks that cannot hold on this PC
rem (its lines "check skipped: ...") says so.
:run
set "name=%~1"
set "log=logs\%~1.txt"
"%~2\%~3" %4 %5 %6 %7 %8 %9 >"%log%" 2>&1
set code=%errorlevel%
set "reason="
if %code%==0 goto :passed
if %code%==77 goto :skipped
set /a failed+=1
set "text=%name%: failed, exit code %code%; its output is in %log%"
goto :report
:passed
set /a passed+=1
set "text=%name%: passed"
set "checks="
for /f "usebackq delims=:" %%L in ("%log%") do if "%%L"=="check skipped" set "checks=1"
if not defined checks goto :report
set "text=%name%: passed, with checks skipped that cannot hold on this PC; see %log%"
goto :report
:skipped
set /a skipped+=1
set "text=%name%: skipped: "
set "reason=no reason given"
for /f "usebackq delims=" %%L in ("%log%") do set "reason=%%L"
goto :report

rem Prints TEXT and REASON here and into results.txt; REASON may hold any
rem character, which only delayed expansion passes through unharmed.
:report
call :echo_line
>>results.txt call :echo_line
goto :eof

:echo_line
setlocal EnableDelayedExpansion
echo !text!!reason!
endlocal
goto :eof
"""


def bundle_members(bits, lines, release_exe, folder, out_dir):
    """The test bundle's files by their names in the zip."""
    members = {f"{folder}/Korvane.exe": release_exe,
               f"{folder}/README.txt": read_me(TESTS_READ_ME),
               f"{folder}/run-tests.cmd": windows_text(
                   run_tests_cmd([line[1:] for line in lines if line[0] == "test"]))}
    for kind, place, *rest in lines:
        if kind != "file":
            continue
        name = os.path.normpath(os.path.join(folder, place, os.path.basename(rest[0])))
        members[name.replace(os.sep, "/")] = stripped(bits, rest[0], out_dir)
    return members


def main():
    if len(sys.argv) not in (4, 6):
        sys.exit("usage: package.py OUT_DIR WIN32_EXE WIN64_EXE [WIN32_BUNDLE_LIST WIN64_BUNDLE_LIST]")
    out_dir, win32_exe, win64_exe = sys.argv[1:4]
    bundle_lists = dict(zip(("win32", "win64"), sys.argv[4:]))
    for bits, path in bundle_lists.items():
        unplaced = unplaced_tests(read_bundle_list(path))
        if unplaced:
            sys.exit(f"package: {bits} tests neither in the test bundle nor Linux-only "
                     f"(dist/tests/CMakeLists.txt): {' '.join(unplaced)}")
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        sys.exit("package: SOURCE_DATE_EPOCH must be the commit time in seconds")
    date_time = zip_time(int(epoch))
    readme_txt = windows_read_me()

    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    sums = []
    zips = {}
    for bits, exe in (("win32", win32_exe), ("win64", win64_exe)):
        folder = f"Korvane-{version()}-{bits}"
        release_exe = stripped(bits, exe, out_dir)
        zips[folder] = {f"{folder}/Korvane.exe": release_exe, f"{folder}/README.txt": readme_txt}
        if bits in bundle_lists:
            tests_folder = f"Korvane-{version()}-tests-{bits}"
            zips[tests_folder] = bundle_members(bits, read_bundle_list(bundle_lists[bits]),
                                                release_exe, tests_folder, out_dir)
    # The programs' zips first, as before there were test bundles.
    for folder in sorted(zips, key=lambda f: ("-tests-" in f, f)):
        name = f"{folder}.zip"
        path = os.path.join(out_dir, name)
        write_zip(path, zips[folder], date_time)
        with open(path, "rb") as f:
            sums.append(f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n")
    packages = build_packages()
    with open(os.path.join(out_dir, "PACKAGES.txt"), "wb") as f:
        f.write(packages)
    sums.append(f"{hashlib.sha256(packages).hexdigest()}  PACKAGES.txt\n")
    with open(os.path.join(out_dir, "SHA256SUMS"), "w", encoding="ascii", newline="\n") as f:
        f.writelines(sums)
    for line in sums:
        print("dist: " + line.strip())


if __name__ == "__main__":
    main()
