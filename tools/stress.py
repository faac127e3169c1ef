#!/usr/bin/env python3
"""The flake census: runs the Wine tests of some CTest build trees and the
test bundles K times each, N at a time, optionally beside a CPU load of its
own, and prints per test its runs and failures, each failure with its first
failing line and the folder where that run's output and logs were kept.

Two runs of one test never overlap: a test's folders (its Wine prefix, its
work folder) are its own, but the same for every run. Each run's output and
the log files that the run wrote in the test's folders are copied to
OUT/<test>/<run>/ as soon as it ends, so every run keeps its own. The load is
LOAD busy processes, each ending by itself after LOAD_SECONDS and ended by the
census when it finishes.

Usage: stress.py --out DIR [--runs K] [--jobs N] [--load L] [--load-seconds S]
                 [--tests REGEX] [--tree BUILD_TREE]... [--bundle BITS:LANGUAGE:DPI]... [--dist DIR]
"""
import argparse
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
# The Wine tests of a build tree: those that start Korvane under Wine.
DEFAULT_TESTS = r"^(window.*|faults.*|input_.*|soak_short)$"
# The lines that say why a run failed (a check of the harness, a gtest
# failure, Wine's own complaint, a Python exception, a bundle's verdict): the
# first of them in a failed run's output is its first failing line.
FAILURE = re.compile(r"^(FAIL\b|.*\bFAIL:|\[  FAILED  \]|.*: Failure$|.*error: |wine client error|"
                     r".*Unhandled (page fault|exception)|Traceback|\w*Error: )")
# Log files are text; the copies of programs and the prefixes stay behind.
SKIP_DIRS = re.compile(r"^(prefix.*|app|rec_.*|CMakeFiles|controller|unpacked|Testing)$")
SKIP_FILES = re.compile(r"\.(exe|dll|lock|cmake|reg)$|^(Makefile|CTestTestfile\.cmake)$")
# A run's record is copied from what its test wrote, not whole trees.
MAX_COPIED_BYTES = 64 << 20


class Test:
    def __init__(self, name, command, cwd, timeout, folders):
        self.name, self.command, self.cwd, self.timeout = name, command, cwd, timeout
        self.folders = folders  # where the test writes its logs
        self.results = []  # (run, code, seconds, first failing line, folder)


def ctest_tests(tree, pattern):
    """The tests of one build tree whose names match, as CTest would run them."""
    listing = subprocess.run(["ctest", "--test-dir", tree, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True).stdout
    bits = os.path.basename(os.path.normpath(tree))
    tests = []
    for t in json.loads(listing)["tests"]:
        if not re.search(pattern, t["name"]):
            continue
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        folders = [a for a in t["command"][1:] if a.startswith(os.path.abspath(tree) + os.sep) and
                   not a.endswith((".exe", ".dll"))]
        # A scenario that runs twice keeps its second session's logs beside the first.
        folders += [f + "-plain" for f in folders]
        tests.append(Test("%s/%s" % (bits, t["name"]), t["command"], props.get("WORKING_DIRECTORY", tree),
                          float(props.get("TIMEOUT", 1500)), folders))
    return tests


def bundle_test(spec, dist):
    """BITS:LANGUAGE:DPI: the test bundle of that bitness that make dist-tests left in dist, run
    as make test runs it (BUNDLE_RUNS in mk/dist.mk)."""
    bits, language, dpi = spec.split(":")
    zips = glob.glob(os.path.join(dist, "Korvane-*-tests-%s.zip" % bits))
    if len(zips) != 1:
        sys.exit("stress: %d test bundles of %s in %s" % (len(zips), bits, dist))
    # The bundle's runner writes its logs where it is told: the run's own folder, set per run.
    return Test("bundle/%s-%s-%s" % (bits, language, dpi),
                [os.path.join(HERE, "run-test-bundle.sh"), zips[0], None, language, dpi], SOURCE,
                900.0, [])


def first_failing_line(output):
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if FAILURE.match(line):
            if line.startswith("Traceback"):
                # The exception is the first line of the traceback that is not indented.
                rest = [l for l in lines[i + 1:] if l and not l[0].isspace()]
                return (rest[0] if rest else line).strip()[:300]
            if line.endswith("Failure") and i + 1 < len(lines):
                return (line + " " + lines[i + 1].strip())[:300]
            return line.strip()[:300]
    tail = [l for l in lines if l.strip()]
    return tail[-1].strip()[:300] if tail else "(no output)"


def copy_logs(test, since, folder):
    """The files the run wrote in its test's folders, under their folder's name."""
    copied = 0
    for root_folder in test.folders:
        if not os.path.isdir(root_folder) or SKIP_DIRS.match(os.path.basename(root_folder)):
            continue
        for root, dirs, files in os.walk(root_folder):
            dirs[:] = [d for d in dirs if not SKIP_DIRS.match(d)]
            for f in files:
                path = os.path.join(root, f)
                try:
                    st = os.stat(path)
                except OSError:
                    continue
                if SKIP_FILES.search(f) or st.st_mtime < since or copied + st.st_size > MAX_COPIED_BYTES:
                    continue
                target = os.path.join(folder, os.path.basename(root_folder),
                                      os.path.relpath(path, root_folder))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                try:
                    shutil.copy2(path, target)
                    copied += st.st_size
                except OSError:
                    pass


def run_once(test, run, out):
    folder = os.path.join(out, test.name, "%02d" % run)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    command = [os.path.join(folder, "logs") if a is None else a for a in test.command]
    since = time.time() - 1  # file times are coarser than the clock on some file systems
    started = time.monotonic()
    with open(os.path.join(folder, "output.txt"), "w") as log:
        log.write("# %s\n" % " ".join(command))
        log.flush()
        proc = subprocess.Popen(command, cwd=test.cwd, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            code = proc.wait(timeout=test.timeout)
        except subprocess.TimeoutExpired:
            # Its own process group: the harness and its Wine programs, not the others' tests.
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            code = "timeout"
    seconds = time.monotonic() - started
    copy_logs(test, since, folder)
    output = open(os.path.join(folder, "output.txt"), errors="replace").read()
    line = None
    if code != 0:
        line = "timed out after %.0f s" % test.timeout if code == "timeout" else first_failing_line(output)
    return run, code, seconds, line, folder


def start_load(count, seconds):
    busy = "import time\nend = time.monotonic() + %f\nwhile time.monotonic() < end:\n    pass\n" % seconds
    return [subprocess.Popen([sys.executable, "-c", busy]) for _ in range(count)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--load", type=int, default=0)
    ap.add_argument("--load-seconds", type=float, default=3600)
    ap.add_argument("--tests", default=DEFAULT_TESTS)
    ap.add_argument("--tree", action="append", default=[])
    ap.add_argument("--bundle", action="append", default=[], help="BITS:LANGUAGE:DPI, e.g. win64:ja:96")
    ap.add_argument("--dist", default=os.path.join(SOURCE, "build", "dist"))
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    tests = []
    for tree in args.tree:
        tests += ctest_tests(os.path.abspath(tree), args.tests)
    tests += [bundle_test(spec, args.dist) for spec in args.bundle]
    if not tests:
        sys.exit("stress: no tests")
    print("== stress: %d tests x %d runs, %d at a time, beside %d busy processes (for at most %.0f s); "
          "each run's output and logs in %s/<test>/<run>/"
          % (len(tests), args.runs, args.jobs, args.load, args.load_seconds, os.path.relpath(out, SOURCE)),
          flush=True)

    load = start_load(args.load, args.load_seconds)
    began = time.monotonic()
    lock = threading.Condition()
    running = set()
    pending = {t.name: args.runs for t in tests}
    done = [0]

    def next_test():
        """The test with the most runs left that is not running now."""
        free = [t for t in tests if pending[t.name] > 0 and t.name not in running]
        return max(free, key=lambda t: pending[t.name]) if free else None

    def worker():
        while True:
            with lock:
                test = next_test()
                while test is None and any(pending.values()):
                    lock.wait()
                    test = next_test()
                if test is None:
                    return
                run = args.runs - pending[test.name] + 1
                pending[test.name] -= 1
                running.add(test.name)
            result = run_once(test, run, out)
            with lock:
                running.discard(test.name)
                test.results.append(result)
                done[0] += 1
                _, code, seconds, line, folder = result
                print("[%4.0f s] %d/%d %s run %d: %s in %.0f s%s"
                      % (time.monotonic() - began, done[0], len(tests) * args.runs, test.name, run,
                         "passed" if code == 0 else "FAILED (%s)" % code, seconds,
                         ": " + line if line else ""), flush=True)
                lock.notify_all()

    workers = [threading.Thread(target=worker) for _ in range(args.jobs)]
    try:
        for w in workers:
            w.start()
        for w in workers:
            w.join()
    finally:
        for p in load:
            p.kill()
            p.wait()

    total = time.monotonic() - began
    lines = ["== stress: %d tests x %d runs, %d at a time, beside %d busy processes: %.0f s (%.1f min)"
             % (len(tests), args.runs, args.jobs, args.load, total, total / 60),
             "%-40s %5s %8s %9s" % ("test", "runs", "failures", "longest")]
    failures = 0
    for t in sorted(tests, key=lambda t: t.name):
        bad = [r for r in t.results if r[1] != 0]
        failures += len(bad)
        lines.append("%-40s %5d %8d %8.0fs" % (t.name, len(t.results), len(bad), max(r[2] for r in t.results)))
        for run, code, _, line, folder in sorted(bad):
            lines.append("    run %d (%s): %s" % (run, code, line))
            lines.append("        logs: %s" % os.path.relpath(folder, SOURCE))
    lines.append("== stress: %d failures in %d runs" % (failures, sum(len(t.results) for t in tests)))
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(os.path.join(out, "summary.txt"), "w") as f:
        f.write(text)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
