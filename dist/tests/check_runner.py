#!/usr/bin/python3
"""Runs run-tests.cmd, as the packer writes it, on a folder of stand-in test
programs that pass, fail, skip with and without a reason, skip checks, or are
missing, under Wine: the folder's name holds the characters that cmd and
narrowed paths get wrong. Its lines (also in results.txt, after the Windows
version), the counts, the exit code and each program's log must come out
as the programs gave them, nothing may be written outside the folder, and
started as Explorer starts it the script waits for a key before it ends.
Usage: check_runner.py STAND_IN_EXE WORK_DIR PREFIX
"""
import os
import shutil
import subprocess
import sys
import threading
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "dist"))
import package  # noqa: E402

FOLDER = "Korvane tests Проверка Zażółć !%&^ 1"
# What cmd must pass through unharmed in a reason. Wine's cmd also eats the
# ! and % of a value that delayed expansion prints, which Windows' does not.
ODD_REASON = 'the reason & | < > ( ) ^ "quoted"'
ARGUMENTS = ["a=b,c d", "e;f"]
STAND_IN = "runner_stand_in.exe"

# name, folder, program, exit code, output file and its text, arguments
PROGRAMS = [
    ("passes", ".", STAND_IN, "0", "pass.txt", "all held\n", ARGUMENTS),
    ("passes_with_checks_skipped", "sub folder", STAND_IN, "0", "sub folder\\checks.txt",
     "check skipped: the window stayed behind\nall other checks held\n", []),
    ("fails", ".", STAND_IN, "1", "fail.txt", "a check failed\n", []),
    ("skips", "sub folder", STAND_IN, "77", "sub folder\\skip.txt", "first\n" + ODD_REASON + "\n", []),
    ("skips_without_reason", ".", STAND_IN, "77", "empty.txt", "", []),
    ("missing", ".", "absent.exe", "", "", "", []),
]
EXPECTED_LINES = [
    "These lines also go into results.txt in this folder.",
    "passes: passed",
    "passes_with_checks_skipped: passed, with checks skipped that cannot hold on this PC; "
    "see logs\\passes_with_checks_skipped.txt",
    "fails: failed, exit code 1; its output is in logs\\fails.txt",
    "skips: skipped: " + ODD_REASON,
    "skips_without_reason: skipped: no reason given",
    "missing: failed, exit code 9009; its output is in logs\\missing.txt",
    "2 passed, 2 failed, 2 skipped",
]
EXPLORER_COMMAND_LINE = 'C:\\windows\\system32\\cmd.exe /c ""Z:\\bundle\\run-tests.cmd" "'
PAUSE_SEEN_WITHIN_S = 180  # a fresh prefix and Xvfb first
STILL_WAITING_AFTER_S = 3

failures = []


def check(what, expected, got):
    if expected != got:
        failures.append(f"{what}:\n  expected {expected!r}\n  got      {got!r}")


def lines(data):
    return [line for line in data.decode("ascii", "replace").replace("\r", "").split("\n") if line]


def make_bundle(work, stand_in):
    shutil.rmtree(work, ignore_errors=True)
    folder = os.path.join(work, FOLDER)
    os.makedirs(os.path.join(folder, "sub folder"))
    tests = []
    for name, place, program, code, output, text, arguments in PROGRAMS:
        if program == STAND_IN:
            shutil.copy(stand_in, os.path.join(folder, place, STAND_IN))
            with open(os.path.join(folder, output.replace("\\", "/")), "w", newline="\r\n") as f:
                f.write(text)
            tests.append([name, place, program, code, output] + arguments)
        else:
            tests.append([name, place, program])
    with open(os.path.join(folder, "run-tests.cmd"), "wb") as f:
        f.write(package.windows_text(package.run_tests_cmd(tests)))
    return folder


def run(folder, prefix, explorer):
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("CMDCMDLINE", None)
    if explorer:
        # Wine's cmd has no dynamic %cmdcmdline%: the variable stands in for it.
        env["CMDCMDLINE"] = EXPLORER_COMMAND_LINE
    runner = os.path.join(SOURCE_DIR, "tools", "wine-isolated.sh")
    return subprocess.Popen([runner, prefix, "cmd", "/c", "run-tests.cmd"], cwd=folder, env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def from_a_command_prompt(folder, prefix):
    mark = time.time()
    time.sleep(1)
    process = run(folder, prefix, explorer=False)
    out, _ = process.communicate(timeout=300)
    check("exit code", 1, process.returncode)
    check("lines", EXPECTED_LINES, lines(out))
    with open(os.path.join(folder, "results.txt"), "rb") as f:
        results = lines(f.read())
    check("results.txt after the Windows version", EXPECTED_LINES, results[1:])
    check("results.txt opens with the Windows version", True,
          bool(results) and "Windows" in results[0])
    for name, place, program, code, output, text, arguments in PROGRAMS:
        with open(os.path.join(folder, "logs", name + ".txt"), "rb") as f:
            log = lines(f.read())
        if program == STAND_IN:
            check(f"logs\\{name}.txt", arguments + text.splitlines(), log)
    written = sorted(os.path.relpath(os.path.join(d, f), os.path.dirname(folder))
                     for d, _, files in os.walk(os.path.dirname(folder)) for f in files
                     if os.path.getmtime(os.path.join(d, f)) >= mark)
    allowed = {os.path.join(FOLDER, p) for p in ["results.txt"] +
               [os.path.join("logs", p[0] + ".txt") for p in PROGRAMS]}
    check("files written", [], [w for w in written if w not in allowed])


def from_explorer(folder, prefix):
    process = run(folder, prefix, explorer=True)
    # The counts come before the wait for a key; a line of its own follows.
    out = []
    reader = threading.Thread(target=lambda: out.extend(iter(process.stdout.readline, b"")))
    reader.start()
    deadline = time.time() + PAUSE_SEEN_WITHIN_S
    while not any(EXPECTED_LINES[-1].encode() in line for line in out) and time.time() < deadline:
        time.sleep(0.1)
    check("counts before the wait", True, any(EXPECTED_LINES[-1].encode() in line for line in out))
    time.sleep(STILL_WAITING_AFTER_S)
    check("waiting for a key after the counts", None, process.poll())
    try:
        process.stdin.write(b"\r\n")
        process.stdin.close()
    except BrokenPipeError:
        pass  # it ended without waiting
    process.wait(timeout=60)
    reader.join()
    check("exit code after the key", 1, process.returncode)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: check_runner.py STAND_IN_EXE WORK_DIR PREFIX")
    stand_in, work, prefix = sys.argv[1:]
    folder = make_bundle(os.path.abspath(work), stand_in)
    from_a_command_prompt(folder, os.path.abspath(prefix))
    from_explorer(folder, os.path.abspath(prefix))
    for failure in failures:
        print("FAIL: " + failure)
    print("run-tests.cmd: " + ("FAILED" if failures else "as expected"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
