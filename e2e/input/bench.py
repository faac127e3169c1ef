# Benchmarks of Korvane.exe as applications see it, for each given build in one
# run: poll period and drift from the scripted controller's log, latency from a
# pad change to the event at the hook, CPU at rest and in use, peak working set;
# beside it in the same Wine session, the reference loop (poll_reference.exe: a
# bare 16 ms poll of the same scripted controller), whose CPU at rest and short
# periods Korvane's are judged against; and with the controller off, each empty
# read costing 1 ms of CPU, the empty reads per second, CPU and the time to find
# the controller again.
# Usage: bench.py WORK_DIR BUILD_TREE... (each tree holds app/ and e2e/input/)
# With KORVANE_BENCH_BEFORE=COMMIT in the environment (for instance
# `KORVANE_BENCH_BEFORE=b0ce923 make bench-e2e`), Korvane.exe of that commit is
# built into the work folder for each tree's preset and run too, in the same
# way and the same run, and its figures are printed beside this build's: CPU
# at rest and with the sticks deflected, and with the controller off.
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import SOURCE, Session, Timeline, in_xvfb, winpath, LLMHF_INJECTED  # noqa: E402

# The controllers write no line for the reads in here, so that the CPU at rest
# leaves out the cost of their own log.
QUIET = (1000, 11000)
REST = (2000, 10000)  # CPU at rest
PULSES = (12000, 72000)  # 60 s of cycles, with a stick pulse every 250 ms
BUSY = (72000, 82000)  # both sticks deflected
END = 82500
# The reference loop's controller goes away this long after the first poll,
# once Korvane has exited, and the loop ends at that read.
REFERENCE_END = END + 2000
# At rest Korvane's poll thread does what the reference loop does (it reads the
# pad and its keystroke queue; it looks at the window in front only in a cycle
# that has something to send): it may cost this many times the loop's CPU at
# rest, block as often a read within this many waits of the loop, and have
# this many times its periods under 15 ms (a loop with none counting as one: a
# ratio to none says nothing).
CPU_RATIO_TARGET = 1.2
WAITS_MARGIN = 0.1
SHORT_RATIO_TARGET = 1.6

# An older program to run beside this one, when asked for.
BEFORE_COMMIT = os.environ.get("KORVANE_BENCH_BEFORE") or None
EMPTY_READ_MS = 1  # CPU the scripted controller spends on each empty read
OFF = (2000, 12000)  # the controller off: empty reads and CPU
# Then it comes back this often, each time for longer than a check; every
# third time with a device change as it does. Its returns fall at phases of
# the check spread over the whole second.
RETURNS = 12
RETURNS_FROM = 13000
RETURN_MS = 1200


def timeline():
    tl = Timeline()
    changes = []
    k = 0
    while True:
        t = PULSES[0] + 250 * k + (7 * k) % 16  # spread over the poll phase
        if t + 100 > PULSES[1]:
            break
        tl.state(t, lx=32767)
        tl.state(t + 100)
        changes.append(t)
        k += 1
    for i, t in enumerate(range(BUSY[0], BUSY[1], 500)):
        tl.state(t, lx=32767 if i % 2 == 0 else -32768, ry=32767, rx=16000)
    tl.state(BUSY[1])
    return tl, changes


def linux_pid(prefix, image):
    """The Linux process of the Windows program `image` in that Wine prefix."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if image in open("/proc/%s/cmdline" % entry).read() and \
                    ("WINEPREFIX=" + prefix + "\0") in open("/proc/%s/environ" % entry).read():
                return int(entry)
        except OSError:
            pass
    return None


def cpu_seconds(pid):
    """CPU time of all the process's threads, in nanosecond resolution."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            total += int(open("/proc/%d/task/%s/schedstat" % (pid, task)).read().split()[0])
        except OSError:
            pass
    return total / 1e9


def blocking_waits(pid):
    """How often the process's threads have given up the core to wait, all told."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            for line in open("/proc/%d/task/%s/status" % (pid, task)):
                if line.startswith("voluntary_ctxt_switches:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


class Reference:
    """The reference loop in Korvane's Wine session, with a copy of the scripted
    controller of its own: Korvane's gate, timeline and quiet span, so that both
    clocks start within a poll of each other, and a log of its own."""

    IMAGE = "poll_reference.exe"

    def __init__(self, tree, timeline):
        self.input_dir = os.path.join(tree, "e2e", "input")
        self.timeline = Timeline()
        self.timeline.lines = list(timeline.lines)
        self.timeline.disconnect(REFERENCE_END)
        self.proc = None
        self.log = None

    def start(self, session):
        folder = os.path.join(session.work, "reference")
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, self.IMAGE)
        shutil.copy(os.path.join(self.input_dir, self.IMAGE), exe)
        shutil.copy(os.path.join(self.input_dir, "xinput1_3.dll"), os.path.join(folder, "xinput1_3.dll"))
        self.log = os.path.join(session.work, "reference-poll.log")
        if os.path.exists(self.log):
            os.unlink(self.log)
        timeline_path = os.path.join(session.work, "reference-timeline.txt")
        self.timeline.write(timeline_path)
        env = dict(session.env, KORVANE_E2E_POLL_LOG=winpath(self.log),
                   KORVANE_E2E_TIMELINE=winpath(timeline_path))
        self.proc = subprocess.Popen(["wine", exe], env=env, cwd=folder)


class Sampler:
    """Samples the CPU time of Korvane, and of the reference loop when given, at
    the phase edges, on the controller's clock."""

    def __init__(self, edges=(REST[0], REST[1], BUSY[0], BUSY[1]), reference=None):
        self.edges = sorted(set(edges))
        self.reference = reference
        self.cpu, self.waits = {}, {}
        self.reference_cpu, self.reference_waits = {}, {}
        self.peak_kb = None

    def __call__(self, session, proc, poll_log):
        if self.reference:
            self.reference.start(session)

        def first_poll_seen():
            try:
                return any(line.startswith("B ") for line in open(poll_log))
            except OSError:
                return False
        while not first_poll_seen():
            time.sleep(0.005)
        start = time.monotonic()
        prefix = session.env["WINEPREFIX"]
        pid = reference_pid = None
        while time.monotonic() - start < 5 and (pid is None or (self.reference and reference_pid is None)):
            pid = pid or linux_pid(prefix, "Korvane.exe")
            reference_pid = reference_pid or (self.reference and linux_pid(prefix, Reference.IMAGE))
            time.sleep(0.01)
        for edge in self.edges:
            time.sleep(max(0.0, start + edge / 1000 - time.monotonic()))
            self.cpu[edge] = cpu_seconds(pid)
            self.waits[edge] = blocking_waits(pid)
            if reference_pid:
                self.reference_cpu[edge] = cpu_seconds(reference_pid)
                self.reference_waits[edge] = blocking_waits(reference_pid)
        for line in open("/proc/%d/status" % pid):
            if line.startswith("VmHWM:"):
                self.peak_kb = int(line.split()[1])
        return self.reference and self.reference.proc


def controller_log(path):
    """A scripted controller's log: its counter's frequency, the first poll's
    stamp, every state poll's stamp and the quiet span's (first, last, count)."""
    freq = base = quiet = None
    polls = []
    try:
        lines = open(path).read().splitlines()
    except OSError:
        lines = []
    for line in lines:
        f = line.split()
        if f[0] == "F":
            freq = int(f[1])
        elif f[0] == "B":
            base = int(f[1])
        elif f[0] == "S":
            polls.append(int(f[1]))
        elif f[0] == "Q":
            quiet = (int(f[1]), int(f[2]), int(f[3]))
    return dict(freq=freq, base=base, polls=polls, quiet=quiet)


def quiet_rate(log):
    """State polls a second over the quiet span, from its first to its last."""
    first, last, count = log["quiet"]
    return (count - 1) * log["freq"] / (last - first) if last > first else 0.0


def periods_after_quiet(polls_ms):
    """The periods between the polls from the pulses on, when every read is logged."""
    window = [t for t in polls_ms if PULSES[0] <= t < END]
    return [b - a for a, b in zip(window, window[1:])]


def short(periods):
    return sum(1 for p in periods if p < 15)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def bench(tree, work, results, exe=None, key=None):
    tl, changes = timeline()
    input_dir = os.path.join(tree, "e2e", "input")
    reference = Reference(tree, tl)
    sampler = Sampler(reference=reference)
    session = Session(work, exe or os.path.join(tree, "app", "Korvane.exe"), os.path.join(input_dir, "xinput1_3.dll"),
                      [("recorder", os.path.join(input_dir, "input_recorder.exe"), True, [])],
                      tl, [], END, sampler, controller_env=dict(KORVANE_E2E_QUIET="%d %d" % QUIET))
    logs = session.run(180)
    periods = periods_after_quiet([t for t, _ in logs.polls])
    window = [t for t, _ in logs.polls if PULSES[0] <= t < PULSES[1]]
    moves = [m[0] for m in logs.moves if m[3] & LLMHF_INJECTED]
    latencies = []
    for t in changes:
        after = [m for m in moves if m >= t]
        if after and after[0] < t + 100:
            latencies.append(after[0] - t)
    rest = REST[1] - REST[0]
    busy = BUSY[1] - BUSY[0]
    own = controller_log(os.path.join(session.work, "poll.log"))
    theirs = controller_log(reference.log)
    r = dict(
        period_median=percentile(periods, 50), period_p99=percentile(periods, 99), period_max=max(periods),
        short=short(periods), cycles=len(periods),
        drift=(window[-1] - window[0]) - 16 * (len(window) - 1), drift_cycles=len(window) - 1,
        latency_median=percentile(latencies, 50), latency_p99=percentile(latencies, 99),
        latency_count=len(latencies), pulses=len(changes),
        cpu_rest=100 * (sampler.cpu[REST[1]] - sampler.cpu[REST[0]]) * 1000 / rest,
        cpu_busy=100 * (sampler.cpu[BUSY[1]] - sampler.cpu[BUSY[0]]) * 1000 / busy,
        peak_kb=sampler.peak_kb, exit_code=session.exit_code,
        rest_reads=quiet_rate(own) if own["quiet"] else None,
        rest_waits=(sampler.waits[REST[1]] - sampler.waits[REST[0]]) * 1000 / rest, reference=None)
    # The reference loop counts only if its clock started within the margin
    # that keeps the CPU window inside its quiet span, and it read all along.
    if theirs["base"] is not None and theirs["quiet"] and sampler.reference_cpu and own["quiet"]:
        offset = (theirs["base"] - own["base"]) * 1000 / own["freq"]
        theirs_ms = [(q - own["base"]) * 1000 / own["freq"] for q in theirs["polls"]]
        their_periods = periods_after_quiet(theirs_ms)
        r["reference"] = dict(
            offset=offset, aligned=abs(offset) < min(REST[0] - QUIET[0], QUIET[1] - REST[1]),
            cpu_rest=100 * (sampler.reference_cpu[REST[1]] - sampler.reference_cpu[REST[0]]) * 1000 / rest,
            rest_reads=quiet_rate(theirs), short=short(their_periods), cycles=len(their_periods),
            rest_waits=(sampler.reference_waits[REST[1]] - sampler.reference_waits[REST[0]]) * 1000 / rest,
            exit_code=reference.proc.returncode)
    results[key or tree] = r


def before_exe(work, tree):
    """Korvane.exe of BEFORE_COMMIT for the tree's preset, built once into the work folder."""
    preset = os.path.basename(os.path.normpath(tree))
    commit = subprocess.run(["git", "-C", SOURCE, "rev-parse", "--verify", BEFORE_COMMIT + "^{commit}"],
                            check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
    source = os.path.join(os.path.abspath(work), "before-" + commit[:12])
    exe = os.path.join(source, "build", preset, "app", "Korvane.exe")
    if os.path.exists(exe):
        return exe
    if not os.path.isdir(source):
        os.makedirs(source + ".part", exist_ok=True)
        archive = subprocess.run(["git", "-C", SOURCE, "archive", commit], check=True, stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", source + ".part"], input=archive.stdout, check=True)
        os.rename(source + ".part", source)
    quiet = dict(cwd=source, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--preset", preset], **quiet)
    subprocess.run(["cmake", "--build", "--preset", preset, "--target", "Korvane", "-j", "3"], **quiet)
    return exe


def offline_timeline():
    """Off from the start; then the returns, as (connect time, with a device change)."""
    tl = Timeline()
    tl.disconnect(0)
    returns = []
    t = RETURNS_FROM
    for i in range(RETURNS):
        tl.connect(t)
        tl.disconnect(t + RETURN_MS)
        returns.append((t, i % 3 == 2))
        t += RETURN_MS + 1500 + 1000 * i // RETURNS  # the phase moves on by a twelfth of the check
    return tl, returns, t


def bench_offline(exe, tree, work):
    tl, returns, end = offline_timeline()
    input_dir = os.path.join(tree, "e2e", "input")
    sampler = Sampler(OFF)
    session = Session(work, exe, os.path.join(input_dir, "xinput1_3.dll"),
                      [("recorder", os.path.join(input_dir, "input_recorder.exe"), True, [])],
                      tl, [], end, sampler, device_changes=[t for t, change in returns if change],
                      empty_read_ms=EMPTY_READ_MS)
    logs = session.run(180)
    empty = [t for t, r in logs.polls if r != 0 and OFF[0] <= t < OFF[1]]
    # From the controller's return to the first read that finds it; with a
    # device change, the broadcast comes a timer tick of the recorder later.
    changes = iter(t for t, _ in logs.device_changes)
    found = {True: [], False: []}
    lags = []
    for t, change in returns:
        if change:
            lags.append(next(changes) - t)
        ok = logs.ok_polls(t, t + RETURN_MS)
        found[change].append(ok[0] - t if ok else float("inf"))
    seconds = (OFF[1] - OFF[0]) / 1000
    # Reads per second from the first to the last in the window, so that one
    # landing just outside does not count as a tenth of the rate.
    return dict(empty_per_s=(len(empty) - 1) * 1000 / (empty[-1] - empty[0]) if len(empty) > 1 else 0,
                cpu=100 * (sampler.cpu[OFF[1]] - sampler.cpu[OFF[0]]) / seconds,
                found_change=found[True], found_plain=found[False], lags=lags,
                exit_code=session.exit_code)


def print_offline(name, label, r):
    print("controller off, %s, %s: %.2f empty reads/s, CPU %.2f %% of one core with %d ms per empty read"
          % (name, label, r["empty_per_s"], r["cpu"], EMPTY_READ_MS))
    for key, how in (("found_plain", "without a device change"), ("found_change", "with a device change")):
        times = r[key]
        print("  found after its return %s: median %.1f ms, max %.1f ms (%d returns)"
              % (how, percentile(times, 50), max(times), len(times)))
    print("  the device change broadcast after the return: median %.1f ms" % percentile(r["lags"], 50))


def main():
    work, trees = sys.argv[1], sys.argv[2:]
    if len(trees) > 1:
        # Both builds of the commit before first, one at a time, so the runs
        # below only find them.
        for tree in trees:
            if BEFORE_COMMIT:
                before_exe(work, tree)
        # One Xvfb per build: two Wine desktops on one display would see each
        # other's pointer moves.
        runs = [subprocess.Popen([sys.executable, os.path.abspath(__file__), work, tree],
                                 stdout=subprocess.PIPE, text=True) for tree in trees]
        outputs = [run.communicate()[0] for run in runs]
        sys.stdout.write("".join(outputs))
        sys.exit(max(run.returncode for run in runs))
    in_xvfb([os.path.abspath(__file__)] + sys.argv[1:])
    results = {}
    name = os.path.basename(trees[0])
    bench(trees[0], os.path.join(work, name), results)
    offline = {"after": bench_offline(os.path.join(trees[0], "app", "Korvane.exe"), trees[0],
                                      os.path.join(work, name + "-off-after"))}
    if BEFORE_COMMIT:
        exe = before_exe(work, trees[0])
        bench(trees[0], os.path.join(work, name + "-before"), results, exe, "before")
        offline["before"] = bench_offline(exe, trees[0], os.path.join(work, name + "-off-before"))
    for tree in trees:
        r = results.get(tree)
        name = os.path.basename(tree)
        print("== Korvane.exe, %s (Wine, Xvfb)" % name)
        print("poll period from %.0f s on: median %.3f ms, p99 %.3f ms, max %.3f ms, %d of %d periods under 15 ms"
              % (PULSES[0] / 1000, r["period_median"], r["period_p99"], r["period_max"], r["short"], r["cycles"]))
        print("drift over %d cycles (%.1f s): %+.2f ms against 16 ms each"
              % (r["drift_cycles"], r["drift_cycles"] * 16 / 1000, r["drift"]))
        print("latency pad change -> hook: median %.2f ms, p99 %.2f ms (%d of %d pulses)"
              % (r["latency_median"], r["latency_p99"], r["latency_count"], r["pulses"]))
        print("CPU: at rest %.2f %%, sticks deflected %.2f %% of one core" % (r["cpu_rest"], r["cpu_busy"]))
        print("peak working set: %.1f MiB (resident high-water mark of the Wine process)" % (r["peak_kb"] / 1024))
        ref = r["reference"]
        if ref:
            print("reference loop: clock %+.1f ms from Korvane's, CPU at rest %.2f %% of one core, "
                  "%d of %d periods under 15 ms, exit code %s"
                  % (ref["offset"], ref["cpu_rest"], ref["short"], ref["cycles"], ref["exit_code"]))
            print("CPU at rest against the reference loop: %.2fx (%.2f against %.2f %%; %.2f and %.2f reads/s; "
                  "%.2f and %.2f blocking waits a read)"
                  % (r["cpu_rest"] / ref["cpu_rest"], r["cpu_rest"], ref["cpu_rest"], r["rest_reads"],
                     ref["rest_reads"], r["rest_waits"] / r["rest_reads"], ref["rest_waits"] / ref["rest_reads"]))
        else:
            print("reference loop: no figures (its log or CPU samples are missing)")
        # Without a reference loop that ran beside Korvane, the ratios are not met.
        judged = bool(ref) and ref["aligned"] and ref["exit_code"] == 0
        targets = [("median period within 0.2 ms of 16", abs(r["period_median"] - 16) <= 0.2),
                   ("p99 period <= 17 ms", r["period_p99"] <= 17),
                   ("short periods <= %gx the reference loop's" % SHORT_RATIO_TARGET,
                    judged and r["short"] <= SHORT_RATIO_TARGET * max(ref["short"], 1)),
                   ("latency p99 <= one period + 1 ms", r["latency_p99"] <= 17),
                   ("CPU at rest <= %gx the reference loop's" % CPU_RATIO_TARGET,
                    judged and r["cpu_rest"] <= CPU_RATIO_TARGET * ref["cpu_rest"]),
                   ("blocking waits a read at rest within %g of the reference loop's" % WAITS_MARGIN,
                    judged and r["rest_waits"] / r["rest_reads"]
                    <= ref["rest_waits"] / ref["rest_reads"] + WAITS_MARGIN)]
        print("targets: " + ", ".join("%s: %s" % (n, "met" if ok else "NOT met") for n, ok in targets))
        old = results.get("before")
        if old:
            oref = old["reference"]
            print("Korvane.exe of %s in the same run: CPU at rest %.2f %% (%.2fx its reference loop's %.2f %%; "
                  "%.2f blocking waits a read), sticks deflected %.2f %%; this build's deflected CPU %.2fx that"
                  % (BEFORE_COMMIT, old["cpu_rest"], old["cpu_rest"] / oref["cpu_rest"] if oref else float("nan"),
                     oref["cpu_rest"] if oref else float("nan"), old["rest_waits"] / old["rest_reads"],
                     old["cpu_busy"], r["cpu_busy"] / old["cpu_busy"]))
            print_offline(name, "before (%s)" % BEFORE_COMMIT, offline["before"])
        print_offline(name, "after" if old else "this build", offline["after"])


if __name__ == "__main__":
    main()
