# Benchmarks of Korvane.exe as applications see it, for each given build in one
# run: poll period and drift from the scripted controller's log, latency from a
# pad change to the event at the hook, CPU at rest and in use, peak working set;
# and with the controller off, each empty read costing 1 ms of CPU, the empty
# reads per second, CPU and the time to find the controller again, for this
# build and for the one before the empty slot was read once a second (built
# from that commit into the work folder).
# Usage: bench.py WORK_DIR BUILD_TREE... (each tree holds app/ and e2e/input/)
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import SOURCE, Session, Timeline, in_xvfb, LLMHF_INJECTED  # noqa: E402

REST = (2000, 10000)  # CPU at rest
PULSES = (10000, 70000)  # 60 s of cycles, with a stick pulse every 250 ms
BUSY = (70000, 80000)  # both sticks deflected
END = 80500

# The last commit whose poll thread read the empty slot in every cycle.
BEFORE_COMMIT = "2e4b155e06f4927a1fba1ca1567529aacca03baa"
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


def linux_pid(prefix):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if "Korvane.exe" in open("/proc/%s/cmdline" % entry).read() and \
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


class Sampler:
    """Samples Korvane's CPU time at the phase edges, on the controller's clock."""

    def __init__(self, edges=(REST[0], REST[1], BUSY[0], BUSY[1])):
        self.edges = sorted(set(edges))
        self.cpu = {}
        self.peak_kb = None

    def __call__(self, session, proc, poll_log):
        def first_poll_seen():
            try:
                return any(line.startswith("B ") for line in open(poll_log))
            except OSError:
                return False
        while not first_poll_seen():
            time.sleep(0.005)
        start = time.monotonic()
        pid = None
        while pid is None and time.monotonic() - start < 5:
            pid = linux_pid(session.env["WINEPREFIX"])
        for edge in self.edges:
            time.sleep(max(0.0, start + edge / 1000 - time.monotonic()))
            self.cpu[edge] = cpu_seconds(pid)
        for line in open("/proc/%d/status" % pid):
            if line.startswith("VmHWM:"):
                self.peak_kb = int(line.split()[1])


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def bench(tree, work, results):
    tl, changes = timeline()
    input_dir = os.path.join(tree, "e2e", "input")
    sampler = Sampler()
    session = Session(work, os.path.join(tree, "app", "Korvane.exe"), os.path.join(input_dir, "xinput1_3.dll"),
                      [("recorder", os.path.join(input_dir, "input_recorder.exe"), True, [])],
                      tl, [], END, sampler)
    logs = session.run(180)
    polls = [t for t, _ in logs.polls]
    periods = [b - a for a, b in zip(polls[1:], polls[2:])]  # after the first cycle
    window = [t for t in polls if PULSES[0] <= t < PULSES[1]]
    moves = [m[0] for m in logs.moves if m[3] & LLMHF_INJECTED]
    latencies = []
    for t in changes:
        after = [m for m in moves if m >= t]
        if after and after[0] < t + 100:
            latencies.append(after[0] - t)
    rest = REST[1] - REST[0]
    busy = BUSY[1] - BUSY[0]
    results[tree] = dict(
        period_median=percentile(periods, 50), period_p99=percentile(periods, 99), period_max=max(periods),
        short=sum(1 for p in periods if p < 15), cycles=len(periods),
        drift=(window[-1] - window[0]) - 16 * (len(window) - 1), drift_cycles=len(window) - 1,
        latency_median=percentile(latencies, 50), latency_p99=percentile(latencies, 99),
        latency_count=len(latencies), pulses=len(changes),
        cpu_rest=100 * (sampler.cpu[REST[1]] - sampler.cpu[REST[0]]) * 1000 / rest,
        cpu_busy=100 * (sampler.cpu[BUSY[1]] - sampler.cpu[BUSY[0]]) * 1000 / busy,
        peak_kb=sampler.peak_kb, exit_code=session.exit_code)


def before_exe(work, tree):
    """Korvane.exe of BEFORE_COMMIT for the tree's preset, built once into the work folder."""
    preset = os.path.basename(os.path.normpath(tree))
    source = os.path.join(os.path.abspath(work), "before-" + BEFORE_COMMIT[:12])
    exe = os.path.join(source, "build", preset, "app", "Korvane.exe")
    if os.path.exists(exe):
        return exe
    if not os.path.isdir(source):
        os.makedirs(source + ".part", exist_ok=True)
        archive = subprocess.run(["git", "-C", SOURCE, "archive", BEFORE_COMMIT], check=True, stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", source + ".part"], input=archive.stdout, check=True)
        os.rename(source + ".part", source)
    quiet = dict(cwd=source, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--preset", preset], **quiet)
    subprocess.run(["cmake", "--build", "--preset", preset, "--target", "Korvane", "-j", "4"], **quiet)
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
    offline = {
        "before": bench_offline(before_exe(work, trees[0]), trees[0], os.path.join(work, name + "-off-before")),
        "after": bench_offline(os.path.join(trees[0], "app", "Korvane.exe"), trees[0],
                               os.path.join(work, name + "-off-after")),
    }
    for tree in trees:
        r = results.get(tree)
        name = os.path.basename(tree)
        print("== Korvane.exe, %s (Wine, Xvfb)" % name)
        print("poll period: median %.3f ms, p99 %.3f ms, max %.3f ms, %d of %d periods under 15 ms"
              % (r["period_median"], r["period_p99"], r["period_max"], r["short"], r["cycles"]))
        print("drift over %d cycles (%.1f s): %+.2f ms against 16 ms each"
              % (r["drift_cycles"], r["drift_cycles"] * 16 / 1000, r["drift"]))
        print("latency pad change -> hook: median %.2f ms, p99 %.2f ms (%d of %d pulses)"
              % (r["latency_median"], r["latency_p99"], r["latency_count"], r["pulses"]))
        print("CPU: at rest %.2f %%, sticks deflected %.2f %% of one core" % (r["cpu_rest"], r["cpu_busy"]))
        print("peak working set: %.1f MiB (resident high-water mark of the Wine process)" % (r["peak_kb"] / 1024))
        targets = [("median period within 0.2 ms of 16", abs(r["period_median"] - 16) <= 0.2),
                   ("p99 period <= 17 ms", r["period_p99"] <= 17), ("no short periods", r["short"] == 0),
                   ("latency p99 <= one period + 1 ms", r["latency_p99"] <= 17),
                   ("CPU at rest < 0.5 %", r["cpu_rest"] < 0.5)]
        print("targets: " + ", ".join("%s: %s" % (n, "met" if ok else "NOT met") for n, ok in targets))
        print_offline(name, "before (%s)" % BEFORE_COMMIT[:7], offline["before"])
        print_offline(name, "after", offline["after"])


if __name__ == "__main__":
    main()
