#!/usr/bin/python3
"""The release is reproducible and holds what a Windows user needs.

check.py SCRATCH TESTED_WIN32_EXE TESTED_WIN64_EXE copies the source tree as
it stands into two folders under SCRATCH (different absolute paths), runs
`make dist-tests` in both at once, and checks that both give the
same bytes; then opens each zip: its file list, the read-me (README.md's
Windows part in plain text, saying nothing that README.md does not), the
executable's PE kind and imports, and that the executable is the tested one
(the TESTED_* builds, which the end-to-end tests run) without its debug
information, and its manifest (dist/executable.py); PACKAGES.txt, which must
name the installed version of every
package that holds a tool or library of the build. The
test bundles the same way: their file lists against the lists of the tested
win32 and win64 builds (test-bundle.txt beside their build trees), every
program and library of the bundle's bitness, importing no MinGW runtime, and
the tested one without its debug information; Korvane.exe the release's.
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import executable  # noqa: E402
import package  # noqa: E402
import readme  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Two folders that differ in name and length, so that no path can hide.
FOLDERS = ("one/korvane", "the-second-build/Korvane-source")
BITNESS = {
    "win32": {"triple": "i686-w64-mingw32", "format": "pei-i386", "magic": "010b", "kind": "PE32"},
    "win64": {"triple": "x86_64-w64-mingw32", "format": "pei-x86-64", "magic": "020b", "kind": "PE32+"},
}
# Not to be imported: the MinGW runtime DLLs (libgcc_s_*, libstdc++-6,
# libwinpthread-1, ...), which Windows lacks; XInput, which the program
# binds at run time so that it starts without it; and the imaging component,
# which COM loads by its registered full path (a DLL imported by name is
# looked for in the program's own folder first). ole32 is a known DLL.
FORBIDDEN_IMPORT = re.compile(r"^(lib.*|xinput.*|windowscodecs)\.dll$", re.IGNORECASE)
# Calls newer than Windows 7 that the program looks up at run time (the table
# of engine/optional_calls.h): imported, one would stop it from starting on
# the systems that lack it.
LOOKED_UP_ONLY = executable.looked_up_only()

failures = []


def fail(message):
    failures.append(message)
    print("dist-check: FAIL: " + message)


def git(*args):
    return subprocess.run(["git", "-C", SOURCE_DIR, *args], check=True,
                          capture_output=True).stdout


def source_epoch():
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or git("log", "-1", "--format=%ct").decode().strip()
    return int(epoch)


def copy_tree(destination):
    """The tracked and new files of the working tree, as a fresh clone would have them."""
    shutil.rmtree(destination, ignore_errors=True)
    names = git("ls-files", "-z", "--cached", "--others", "--exclude-standard").split(b"\0")
    for name in filter(None, (n.decode() for n in names)):
        source = os.path.join(SOURCE_DIR, name)
        if not os.path.isfile(source):
            continue  # deleted in the working tree
        target = os.path.join(destination, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(source, target)


def build(folders, epoch):
    """make dist-tests in every folder, side by side."""
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    env["SOURCE_DATE_EPOCH"] = str(epoch)
    started = time.monotonic()
    builds = [(folder, subprocess.Popen(["make", "-C", folder, "dist-tests"], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
              for folder in folders]
    for folder, process in builds:
        output, _ = process.communicate()
        if process.returncode != 0:
            print(output)
            sys.exit(f"dist-check: make dist-tests failed in {folder}")
        print(f"dist-check: built in {time.monotonic() - started:.1f} s: {folder}")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def file_version(exe):
    """The file version of the executable's version block (VS_FIXEDFILEINFO)."""
    at = exe.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", exe, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def pe_time_stamp(exe):
    """TimeDateStamp of the COFF header, after the "PE\\0\\0" signature and Machine."""
    (header,) = struct.unpack_from("<I", exe, 0x3C)
    return struct.unpack_from("<I", exe, header + 8)[0]


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def compare_builds(dist_a, dist_b):
    """Same file names, same bytes; where a zip differs, say which member."""
    names_a, names_b = sorted(os.listdir(dist_a)), sorted(os.listdir(dist_b))
    if names_a != names_b:
        fail(f"the builds wrote different files: {names_a} and {names_b}")
    for name in set(names_a) & set(names_b):
        a, b = read(os.path.join(dist_a, name)), read(os.path.join(dist_b, name))
        if a == b:
            continue
        fail(f"{name} differs between the builds")
        if name.endswith(".zip"):
            with zipfile.ZipFile(os.path.join(dist_a, name)) as za, \
                 zipfile.ZipFile(os.path.join(dist_b, name)) as zb:
                for ia, ib in zip(za.infolist(), zb.infolist()):
                    ma, mb = za.read(ia), zb.read(ib)
                    if ia.filename != ib.filename or ia.date_time != ib.date_time:
                        fail(f"  member {ia.filename} / {ib.filename}: times {ia.date_time} / "
                             f"{ib.date_time}")
                    if ma != mb:
                        fail(f"  member {ia.filename}: contents first differ at byte "
                             f"{first_difference(ma, mb)}")


def pe_headers(path):
    """Format, magic, subsystem and imported DLLs as objdump reads them (the
    64-bit one reads both kinds)."""
    out = subprocess.run(["/usr/bin/x86_64-w64-mingw32-objdump", "-p", path], check=True,
                         capture_output=True, text=True).stdout
    form = re.search(r"file format (\S+)", out)
    magic = re.search(r"^Magic\s+(\w+)\s+\((\S+)\)", out, re.MULTILINE)
    subsystem = re.search(r"^Subsystem\s+(\w+)\s+\((.*)\)", out, re.MULTILINE)
    return (form and form.group(1), magic and magic.groups(), subsystem and subsystem.groups(),
            re.findall(r"DLL Name: (\S+)", out))


def imported_functions(path):
    """The names of the functions that the import table names, of every DLL."""
    out = subprocess.run(["/usr/bin/x86_64-w64-mingw32-objdump", "-p", path], check=True,
                         capture_output=True, text=True).stdout
    return set(re.findall(r"^\t[0-9a-f]+\t\s*\d+\s+(\w+)$", out, re.MULTILINE))


def stripped(triple, exe, epoch, scratch):
    """The tested executable without debug information or symbols, stamped with
    the commit's time (strip takes it from SOURCE_DATE_EPOCH)."""
    out = os.path.join(scratch, f"tested-stripped-{triple}.exe")
    subprocess.run([f"/usr/bin/{triple}-strip", "-o", out, exe], check=True,
                   env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    return read(out)


def check_entries(archive, name, epoch):
    """Every member whole, with the commit's time and one mode."""
    if archive.testzip() is not None:
        fail(f"{name}: a member fails its CRC")
    # MS-DOS times count seconds in steps of two.
    commit_time = time.gmtime(epoch)
    fixed = commit_time[:5] + (commit_time.tm_sec // 2 * 2,)
    for info in archive.infolist():
        if info.date_time != fixed or info.external_attr >> 16 != 0o100644:
            fail(f"{name}: {info.filename} has time {info.date_time} and mode "
                 f"{info.external_attr >> 16:o}, not the commit's {fixed} and 100644")


def check_zip(dist, name, bits, tested_exe, epoch, scratch):
    want = BITNESS[bits]
    with zipfile.ZipFile(os.path.join(dist, name)) as archive:
        names = archive.namelist()
        # One folder named like the zip, so that Korvane.exe is never
        # unpacked beside whatever lies in the download folder.
        folder = name[:-len(".zip")] + "/"
        if names != [folder + "Korvane.exe", folder + "README.txt"]:
            fail(f"{name} holds {names}, not {folder}Korvane.exe and {folder}README.txt in that order")
            return
        check_entries(archive, name, epoch)
        readme_txt = archive.read(folder + "README.txt")
        exe = archive.read(folder + "Korvane.exe")

    markdown = read(os.path.join(SOURCE_DIR, "README.md")).decode("utf-8")
    if readme_txt != readme.render(markdown).encode("ascii").replace(b"\n", b"\r\n"):
        fail(f"{name}: README.txt is not README.md's Windows part with Windows line ends")
    for statement in readme.unsaid(readme_txt.decode("ascii", "replace"), markdown):
        fail(f"{name}: README.txt says what README.md does not: {statement!r}")

    exe_path = os.path.join(scratch, f"{bits}-Korvane.exe")
    with open(exe_path, "wb") as f:
        f.write(exe)
    form, magic, subsystem, imports = pe_headers(exe_path)
    print(f"dist-check: {name}: {form}, {magic and magic[1]}, {subsystem and subsystem[1]}, "
          f"imports {' '.join(imports)}")
    if form != want["format"] or magic != (want["magic"], want["kind"]):
        fail(f"{name}: Korvane.exe is {form} {magic}, not {want['kind']}")
    if pe_time_stamp(exe) != epoch:
        fail(f"{name}: Korvane.exe has PE time stamp {pe_time_stamp(exe)}, not the commit's {epoch}")
    if subsystem != ("00000002", "Windows GUI"):
        fail(f"{name}: Korvane.exe has subsystem {subsystem}, not Windows GUI")
    if not imports or "KERNEL32.dll" not in imports:
        fail(f"{name}: no import table read from Korvane.exe")
    for dll in imports:
        if FORBIDDEN_IMPORT.match(dll):
            fail(f"{name}: Korvane.exe imports {dll}, which it must not import")
    functions = imported_functions(exe_path)
    if not functions:
        fail(f"{name}: no imported function read from Korvane.exe")
    for function in sorted(functions & LOOKED_UP_ONLY):
        fail(f"{name}: Korvane.exe imports {function}, which it must look up at run time")
    for problem in executable.manifest_problems(exe):
        fail(f"{name}: Korvane.exe: {problem}")
    if exe != stripped(want["triple"], tested_exe, epoch, scratch):
        fail(f"{name}: Korvane.exe is not the tested {tested_exe} without its debug information")


def bundle_list(tested_exe):
    """The test bundle's list of the build tree that built tested_exe (its app/)."""
    tree = os.path.dirname(os.path.dirname(os.path.abspath(tested_exe)))
    with open(os.path.join(tree, "test-bundle.txt"), encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def check_pe(name, member, data, want, scratch):
    path = os.path.join(scratch, "member-" + os.path.basename(member))
    with open(path, "wb") as f:
        f.write(data)
    form, magic, _, imports = pe_headers(path)
    if form != want["format"] or magic != (want["magic"], want["kind"]):
        fail(f"{name}: {member} is {form} {magic}, not {want['kind']}")
    if not imports or "KERNEL32.dll" not in imports:
        fail(f"{name}: no import table read from {member}")
    for dll in imports:
        if FORBIDDEN_IMPORT.match(dll):
            fail(f"{name}: {member} imports {dll}, which it must not import")


def check_bundle(dist, name, bits, tested_exe, release_exe, epoch, scratch):
    """A test bundle: the listed files in one folder, each of them the tested
    build's without debug information, and Korvane.exe the release's."""
    want = BITNESS[bits]
    folder = name[:-len(".zip")] + "/"
    lines = bundle_list(tested_exe)
    sources = {}
    for kind, place, *rest in lines:
        if kind == "file":
            member = os.path.normpath(os.path.join(folder, place, os.path.basename(rest[0])))
            sources[member.replace(os.sep, "/")] = rest[0]
    expected = sorted(list(sources) + [folder + n for n in ("Korvane.exe", "README.txt", "run-tests.cmd")])
    with zipfile.ZipFile(os.path.join(dist, name)) as archive:
        names = archive.namelist()
        if names != expected:
            fail(f"{name} holds {names}, not {expected}")
            return
        check_entries(archive, name, epoch)
        members = {n: archive.read(n) for n in names}

    tests_readme = read(os.path.join(SOURCE_DIR, "dist", "tests", "README.txt")).replace(b"\n", b"\r\n")
    if members[folder + "README.txt"] != tests_readme:
        fail(f"{name}: README.txt is not dist/tests/README.txt with Windows line ends")
    script = members[folder + "run-tests.cmd"]
    runs = [l.split()[2] for l in script.decode("ascii").split("\r\n") if l.startswith("call :run ")]
    listed = [line[1] for line in lines if line[0] == "test"]
    if b"\n" in script.replace(b"\r\n", b"") or runs != listed:
        fail(f"{name}: run-tests.cmd runs {runs} with Windows line ends, not {listed}")
    if members[folder + "Korvane.exe"] != release_exe:
        fail(f"{name}: Korvane.exe is not the release's")
    for member, source in sorted(sources.items()):
        check_pe(name, member, members[member], want, scratch)
        if members[member] != stripped(want["triple"], source, epoch, scratch):
            fail(f"{name}: {member} is not the tested {source} without its debug information")
    print(f"dist-check: {name}: {len(sources)} tested programs and libraries, "
          f"{len(listed)} test programs, Korvane.exe the release's")


def toolchain_files():
    """The files of the build's tools and libraries, found as the build finds them."""
    files = ["/usr/bin/cmake", "/usr/bin/make", "/usr/bin/python3"]
    for triple in (b["triple"] for b in BITNESS.values()):
        compiler = f"/usr/bin/{triple}-g++-posix"
        asked = [subprocess.run([compiler, flag], check=True, capture_output=True, text=True).stdout.strip()
                 for flag in ("-print-prog-name=cc1plus", "-print-file-name=libstdc++.a",
                              "-print-libgcc-file-name", "-print-file-name=libkernel32.a")]
        files += [compiler, f"/usr/bin/{triple}-gcc-posix", f"/usr/bin/{triple}-ld",
                  f"/usr/bin/{triple}-strip", f"/usr/bin/{triple}-windres", *asked]
    files.append("/usr/share/mingw-w64/include/windows.h")
    linked = subprocess.run(["ldd", os.path.realpath("/usr/bin/python3")], check=True,
                            capture_output=True, text=True).stdout
    files += re.findall(r"=> (\S*/libz\.so[^ ]*)", linked)  # the zips' deflate
    return files


def check_packages(dist):
    """PACKAGES.txt names this Debian release and, with its installed version,
    every package that holds a file of the build's tools and libraries."""
    lines = read(os.path.join(dist, "PACKAGES.txt")).decode("ascii").splitlines()
    with open("/etc/debian_version", encoding="ascii") as f:
        if not lines or lines[0] != "Debian " + f.read().strip():
            fail(f"PACKAGES.txt does not begin with this Debian release: {lines[:1]}")
    owners = set()
    for path in toolchain_files():
        holder = package.owner(path)
        if holder is None:
            fail(f"no Debian package holds {path}, a file of the build")
        else:
            owners.add(holder)
    for line in package.installed(sorted(owners)) or []:
        if line not in lines:
            fail(f"PACKAGES.txt lacks {line!r}, which holds a file of the build")
    print(f"dist-check: PACKAGES.txt: {lines[0]}, {len(lines) - 1} packages, "
          f"the {len(owners)} that hold the build's tools among them")


def check_sums(dist, names):
    lines = read(os.path.join(dist, "SHA256SUMS")).decode("ascii").splitlines(keepends=True)
    expected = [f"{hashlib.sha256(read(os.path.join(dist, n))).hexdigest()}  {n}\n" for n in names]
    if lines != expected:
        fail(f"SHA256SUMS reads {lines}, the files' checksums are {expected}")


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: check.py SCRATCH TESTED_WIN32_EXE TESTED_WIN64_EXE")
    scratch = os.path.abspath(sys.argv[1])
    tested = {"win32": sys.argv[2], "win64": sys.argv[3]}
    epoch = source_epoch()
    shutil.rmtree(scratch, ignore_errors=True)
    trees = [os.path.join(scratch, folder) for folder in FOLDERS]
    for tree in trees:
        copy_tree(tree)
    build(trees, epoch)
    dists = [os.path.join(tree, "build", "dist") for tree in trees]

    compare_builds(*dists)
    dist = dists[0]
    version = file_version(read(tested["win64"]))
    names = [f"Korvane-{version}-{bits}.zip" for bits in BITNESS]
    bundles = [f"Korvane-{version}-tests-{bits}.zip" for bits in BITNESS]
    if sorted(os.listdir(dist)) != sorted(names + bundles + ["PACKAGES.txt", "SHA256SUMS"]):
        fail(f"build/dist holds {sorted(os.listdir(dist))}, not {names + bundles}, PACKAGES.txt "
             "and SHA256SUMS")
    else:
        for name, bundle, bits in zip(names, bundles, BITNESS):
            check_zip(dist, name, bits, tested[bits], epoch, scratch)
            with zipfile.ZipFile(os.path.join(dist, name)) as archive:
                release_exe = archive.read(name[:-len(".zip")] + "/Korvane.exe")
            check_bundle(dist, bundle, bits, tested[bits], release_exe, epoch, scratch)
        check_packages(dist)
        check_sums(dist, names + bundles + ["PACKAGES.txt"])
    print(read(os.path.join(dist, "SHA256SUMS")).decode(), end="")
    if failures:
        sys.exit(f"dist-check: {len(failures)} failure(s)")
    print("dist-check: both builds agree byte for byte, and the zips hold what they should")


if __name__ == "__main__":
    main()
