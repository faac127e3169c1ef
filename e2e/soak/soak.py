# The soak: Korvane.exe under Wine for a long seeded random timeline of every
# control, while soak_sampler watches its handles, private bytes and threads;
# prints the figures and fails if anything grew, the pace slipped or input was left held.
# Usage: soak.py SECONDS WORK_DIR BUILD_TREE... [--seed=N]  (each tree holds app/, e2e/input/, e2e/soak/)
import fcntl
import os
import random
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "input"))
from harness import (CMD_DISABLE, WM_MOUSEWHEEL, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_XBUTTONDOWN,  # noqa: E402
                     Checks, Session, Timeline, in_xvfb, winpath)

# Controller codes with the button bit that the polled state shows while they are held.
BUTTONS = dict(A=(0x5800, 0x1000), B=(0x5801, 0x2000), X=(0x5802, 0x4000), Y=(0x5803, 0x8000),
               RSHOULDER=(0x5804, 0x0200), LSHOULDER=(0x5805, 0x0100), LTRIGGER=(0x5806, 0),
               RTRIGGER=(0x5807, 0), DPAD_UP=(0x5810, 0x0001), DPAD_DOWN=(0x5811, 0x0002),
               DPAD_LEFT=(0x5812, 0x0004), DPAD_RIGHT=(0x5813, 0x0008), START=(0x5814, 0x0010),
               BACK=(0x5815, 0x0020), LTHUMB_PRESS=(0x5816, 0x0040), RTHUMB_PRESS=(0x5817, 0x0080),
               LTHUMB_UPLEFT=(0x5824, 0), RTHUMB_DOWNRIGHT=(0x5836, 0), RTHUMB_LEFT=(0x5833, 0))
MEDIA_BUTTONS = ["RSHOULDER", "LSHOULDER", "RTHUMB_PRESS"]
MEDIA_KEYS = {0xB0, 0xB1, 0xB3}
KEYDOWN, KEYUP, REPEAT = 1, 2, 5
SAMPLE_MS = 1000
# The sampler keeps a fixed schedule and skips the slots that a slow sample
# overran; a sample costs a median 50 to 200 ms under Wine and over a second
# at worst while other tests run.
# So the samples judge the run if each quarter of it has a few and no two are
# further apart than a few intervals: a sampler that stalled or died leaves a
# longer gap, a busy machine does not.
SAMPLES_PER_QUARTER = 3
MAX_GAP_MS = 5 * SAMPLE_MS
# The left stick moves the pointer at most 0.9 px/ms; a burst this long stays
# inside the recorders' windows (600 x 400 around the resting place), where
# the recorder puts the cursor back once it has rested for 125 ms.
BURST_MS = 200
REST_MS = 200
DESKTOP = "1024x768"
# Wine's heap commits memory in 64 KiB steps, so one step of settling after
# warm-up is no leak; that bound only sees leaks of some 30 bytes a cycle in
# the two-minute soak. The private pages in use grow by the 4 KiB page as the
# heap hands out blocks it had not used before; a run with no leak settled by
# 12 KiB at most after warm-up (at a Disable command, flat afterwards), so
# four pages of settling are no leak. The two-minute soak of either build
# fails on a leak of 24 bytes in every 4th mapping cycle (6 bytes a cycle;
# planted in a scratch copy, the pages grew by 24 to 36 KiB in four runs), but
# not reliably on one in every 8th (8 to 24 KiB in eight runs, seven passed).
# It does not see a small leak at each press: its 130 presses with 64 bytes
# leaked at each left the pages as they were (docs/figures.md has the runs).
PRIVATE_TOLERANCE = 64 * 1024
USED_TOLERANCE = 16 * 1024


class Script:
    """The random timeline, with the desktop side (fronts, commands) it needs,
    and a model of what Korvane's mapping state is at every moment."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.tl = Timeline()
        self.t = 600.0
        self.held = {}  # button name -> time of its press
        self.presses = []  # (down, up, bit)
        self.sticks = (0, 0, 0, 0, 0, 0)  # lt, rt, lx, ly, rx, ry
        self.stick_changes = []  # (time, sticks)
        self.disabled = False
        self.ehshell_fronts, self.other_fronts, self.commands = [], [], []
        self.counts = dict(presses=0, repeats=0, bursts=0, disconnections=0, mid_press=0, to_ehshell=0,
                           to_other=0, across_mode=0, disables=0, gestures=0, enabling_gestures=0)

    def set_sticks(self, t, sticks):
        self.sticks = sticks
        self.stick_changes.append((t, sticks))

    def down(self, t, name):
        self.tl.key(t, BUTTONS[name][0], KEYDOWN)
        self.held[name] = t
        self.counts["presses"] += 1

    def up(self, t, name):
        self.tl.key(t, BUTTONS[name][0], KEYUP)
        self.presses.append((self.held.pop(name), t, BUTTONS[name][1]))

    def write_states(self):
        """One pad state at every change, with the bits of every button held then."""
        changes = sorted({t for t, _ in self.stick_changes} | {t for p in self.presses for t in p[:2]})
        sticks = sorted(self.stick_changes, key=lambda c: c[0])
        i, current = 0, (0, 0, 0, 0, 0, 0)
        for t in changes:
            while i < len(sticks) and sticks[i][0] <= t:
                current = sticks[i][1]
                i += 1
            buttons = 0
            for down, up, bit in self.presses:
                if down <= t < up:
                    buttons |= bit
            lt, rt, lx, ly, rx, ry = current
            self.tl.state(t, buttons=buttons, lt=lt, rt=rt, lx=lx, ly=ly, rx=rx, ry=ry)

    def hold(self, t, name, ms):
        """Down at t, repeat events while held, up at t + ms."""
        self.down(t, name)
        gap = self.rng.uniform(30, 90)
        r = t + gap
        while r < t + ms:
            self.tl.key(r, BUTTONS[name][0], REPEAT)
            self.counts["repeats"] += 1
            r += gap
        self.up(t + ms, name)

    def rest(self, low=REST_MS, high=450):
        self.t += self.rng.uniform(low, high)

    def deflection(self):
        v = self.rng.choice([self.rng.randint(-32768, 32767), 32767, -32768, self.rng.randint(-9000, 9000)])
        return v

    def burst(self):
        rng = self.rng
        which = rng.choice(["left", "right", "both"])
        lx = ly = rx = ry = 0
        if which in ("left", "both"):
            lx, ly = self.deflection(), self.deflection()
        if which in ("right", "both"):
            rx, ry = self.deflection(), self.deflection()
        lt = rng.choice([0, 0, rng.randint(0, 255), 255])
        rt = rng.choice([0, rng.randint(0, 255)])
        ms = rng.uniform(30, BURST_MS)
        self.set_sticks(self.t, (lt, rt, lx, ly, rx, ry))
        if rng.random() < 0.3:  # a button in the middle of the motion
            name = rng.choice(list(BUTTONS))
            self.hold(self.t + ms / 3, name, ms / 3)
        self.t += ms
        self.set_sticks(self.t, (0, 0, 0, 0, 0, 0))
        self.counts["bursts"] += 1
        self.rest()

    def tap(self):
        rng = self.rng
        name = rng.choice(list(BUTTONS))
        ms = rng.choice([rng.uniform(20, 120), rng.uniform(150, 600)])
        if rng.random() < 0.3:  # a chord; START with BACK is the gesture's own episode
            others = [n for n in BUTTONS if n != name and {n, name} != {"START", "BACK"}]
            second = rng.choice(others)
            start = self.t + rng.uniform(0, ms / 2)
            self.hold(self.t, name, ms)
            self.hold(start, second, rng.uniform(20, ms))
            self.t = max(self.t + ms, start + ms)
        else:
            self.hold(self.t, name, ms)
            self.t += ms
        self.rest(60, 300)

    def gesture(self):
        rng = self.rng
        first, second = rng.sample(["START", "BACK"], 2)
        self.down(self.t, first)
        both = self.t + rng.uniform(0, 150)
        self.down(both, second)
        released = both + rng.uniform(120, 400)
        self.up(released, rng.choice([first, second]))
        self.t = released + rng.uniform(0, 300)
        for name in (first, second):
            if name in self.held:
                self.up(self.t, name)
        self.counts["gestures"] += 1
        if self.disabled:
            self.counts["enabling_gestures"] += 1
            self.disabled = False
        self.rest(300, 600)

    def disconnection(self):
        rng = self.rng
        pressed = None
        if rng.random() < 0.6:
            pressed = rng.choice(list(BUTTONS))
            self.down(self.t, pressed)
            self.counts["mid_press"] += 1
            self.t += rng.uniform(30, 200)
        self.tl.disconnect(self.t)
        self.counts["disconnections"] += 1
        gone = rng.choice([rng.uniform(50, 400), rng.uniform(400, 3000)])
        if pressed and rng.random() < 0.5:
            self.up(self.t + gone / 2, pressed)  # released while gone
            pressed = None
        self.t += gone
        self.tl.connect(self.t)
        if pressed:
            self.t += rng.uniform(30, 300)
            self.up(self.t, pressed)
        self.rest()

    def front(self, to_ehshell=None):
        rng = self.rng
        if to_ehshell is None:
            to_ehshell = rng.random() < 0.5
        across = rng.random() < 0.4 and not self.disabled
        if across:  # pressed in one mode, released in the other
            name = rng.choice(MEDIA_BUTTONS)
            self.down(self.t, name)
            self.counts["across_mode"] += 1
        self.t += 300
        (self.ehshell_fronts if to_ehshell else self.other_fronts).append(self.t)
        self.counts["to_ehshell" if to_ehshell else "to_other"] += 1
        self.t += 300
        if across:
            self.up(self.t, name)
        self.rest(300, 600)

    def disable(self):
        rng = self.rng
        pressed = None
        if rng.random() < 0.3:
            pressed = rng.choice(list(BUTTONS))
            self.down(self.t, pressed)
        self.t += 300
        self.commands.append((self.t, CMD_DISABLE))
        self.disabled = not self.disabled
        self.counts["disables"] += 1
        self.t += 300
        if pressed:
            self.up(self.t, pressed)
        self.rest(300, 600)

    def build(self, seconds):
        episodes = [(self.burst, 5), (self.tap, 5), (self.gesture, 1), (self.disconnection, 1),
                    (self.front, 1.5), (self.disable, 1)]
        actions, weights = zip(*episodes)
        end = seconds * 1000 - 3000
        while self.t < end:
            self.rng.choices(actions, weights)[0]()
        # The end: mapping on in normal mode, then a known motion and click
        # that must still come out, then Exit.
        if self.disabled:
            self.gesture()
        self.front(to_ehshell=False)
        self.final = (self.t, self.t + 600)
        self.final_motion = (self.t, self.t + 150)
        self.set_sticks(self.final_motion[0], (0, 0, 32767, 0, 0, 0))
        self.set_sticks(self.final_motion[1], (0, 0, 0, 0, 0, 0))
        self.hold(self.t + 350, "B", 100)
        self.t += 1000
        self.end_ms = self.t
        self.write_states()


class Sampler:
    """Starts soak_sampler inside the session's Wine once Korvane is started."""

    def __init__(self, exe, csv):
        self.exe, self.csv = exe, csv

    def __call__(self, session, korvane, poll_log):
        if os.path.exists(self.csv):
            os.unlink(self.csv)
        return subprocess.Popen(["wine", self.exe, winpath(self.csv), str(SAMPLE_MS)], env=session.env,
                                cwd=os.path.dirname(self.csv))

    def read(self, logs):
        meta, rows = {}, []
        lines = open(self.csv).readlines() if os.path.exists(self.csv) else []
        for line in lines:
            if line.startswith("#"):
                f = line[1:].split()
                meta[f[0]] = f[1:]
            elif line[0].isdigit():
                slot, begin, q, h, p, th, ws, used = (int(x) for x in line.split(","))
                rows.append((logs.ms(q), h, p, th, ws, slot, logs.ms(begin), used))
        return meta, rows


PACE_PERIODS = 20


def schedule_slack(reads):
    """The least of reads[k] - reads[j] - 16 (k - j - 1) over every j < k: how
    far the closest two reads come to outpacing a 16 ms schedule."""
    least, highest = float("inf"), None
    for k, t in enumerate(reads):
        e = t - 16 * k
        if highest is not None:
            least = min(least, e - highest + 16)
        highest = e if highest is None else max(highest, e)
    return least


def shortest_span(reads, periods):
    """The shortest time that `periods` consecutive periods of reads took."""
    spans = [reads[i + periods] - reads[i] for i in range(len(reads) - periods)]
    return min(spans) if spans else float("inf")


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def soak(tree, seconds, seed, work):
    script = Script(seed)
    script.build(seconds)
    inputs = os.path.join(tree, "e2e", "input")
    sampler = Sampler(os.path.join(tree, "e2e", "soak", "soak_sampler.exe"), os.path.join(work, "samples.csv"))
    recorders = [("recorder", os.path.join(inputs, "input_recorder.exe"), True, []),
                 ("ehshell", os.path.join(inputs, "EHShell.exe"), False, script.ehshell_fronts),
                 ("other", os.path.join(inputs, "input_recorder.exe"), False, script.other_fronts)]
    session = Session(work, os.path.join(tree, "app", "Korvane.exe"), os.path.join(inputs, "xinput1_3.dll"),
                      recorders, script.tl, script.commands, script.end_ms, sampler, DESKTOP)
    os.makedirs(work, exist_ok=True)
    # A second soak in the same folder would replace this one's prefix and logs.
    lock = open(os.path.join(work, ".lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.exit("soak: %s is in use by another soak" % work)
    logs = session.run(seconds + 180)
    meta, rows = sampler.read(logs)

    name = os.path.basename(os.path.normpath(tree))
    c = Checks("soak, %s, %d s, seed %d" % (name, seconds, seed))
    self_check = meta.get("self", [])
    c.equal("sampler's counters move (own handles, threads)", ["+16", "+2"], self_check[1:4:2])
    for label, i in (("private bytes", 5), ("used pages", 7)):
        c.check("sampler's counters move (own %s)" % label,
                len(self_check) > i and int(self_check[i]) >= 8 << 20, ">= +8388608", self_check[i:i + 1])

    exit_cmd = logs.commands[-1][0] if logs.commands else script.end_ms
    warm = min(60000.0, exit_cmd / 4)
    kept = [r for r in rows if warm <= r[0] < exit_cmd]
    quarter = (exit_cmd - warm) / 4
    first = [r for r in kept if r[0] < warm + quarter]
    last = [r for r in kept if r[0] >= exit_cmd - quarter]
    run_quarters = [len([r for r in rows if exit_cmd * i / 4 <= r[0] < exit_cmd * (i + 1) / 4]) for i in range(4)]
    c.check("every quarter of the run sampled", min(run_quarters) >= SAMPLES_PER_QUARTER,
            ">= %d samples in each" % SAMPLES_PER_QUARTER, run_quarters)
    stamps = [r[0] for r in rows if r[0] < exit_cmd] + [exit_cmd]
    gaps = [b - a for a, b in zip(stamps, stamps[1:])]
    c.check("longest gap between samples up to Exit (ms)", bool(gaps) and max(gaps) <= MAX_GAP_MS,
            "<= %d" % MAX_GAP_MS, "%.0f" % max(gaps) if gaps else "no samples")
    costs = [r[0] - r[6] for r in rows]
    skipped = rows[-1][5] + 1 - len(rows) if rows else 0
    if costs:
        print("sample cost:   median %.0f ms, p99 %.0f ms, max %.0f ms; %d of %d slots skipped after a slow sample"
              % (statistics.median(costs), percentile(costs, 99), max(costs), skipped, skipped + len(rows)))
    print("== soak, %s: %d s, seed %d, %d samples every %d ms, warm-up %.0f s, quarters of %.0f s"
          % (name, seconds, seed, len(rows), SAMPLE_MS, warm / 1000, quarter / 1000))
    figures = {}
    for col, label in ((1, "handles"), (2, "private bytes"), (3, "threads"), (4, "working set"), (7, "used pages")):
        if not first or not last:
            break
        a, b = statistics.median_low(r[col] for r in first), statistics.median_low(r[col] for r in last)
        figures[label] = (a, b)
        print("%-14s start %d, after warm-up %d, end %d; median first quarter %d, last quarter %d, max %d"
              % (label + ":", rows[0][col], kept[0][col], kept[-1][col], a, b, max(r[col] for r in kept)))
    for label in ("handles", "threads"):
        a, b = figures.get(label, (0, 1))
        c.check("%s do not grow after warm-up (median, last vs first quarter)" % label, b <= a,
                "<= %d" % a, b)
    for label, tolerance in (("private bytes", PRIVATE_TOLERANCE), ("used pages", USED_TOLERANCE)):
        a, b = figures.get(label, (0, tolerance + 1))
        c.check("%s do not grow after warm-up (median, last vs first quarter)" % label,
                b - a <= tolerance, "<= %+d" % tolerance, "%+d" % (b - a))

    polls = [t for t, _ in logs.polls]
    periods = [y - x for x, y in zip(polls[1:], polls[2:])]
    median = statistics.median(periods) if periods else 0
    print("poll period:   median %.3f ms, mean %.3f ms, p99 %.3f ms, max %.3f ms over %d cycles (%d reads failed)"
          % (median, statistics.mean(periods), percentile(periods, 99), max(periods), len(periods),
             sum(1 for _, r in logs.polls if r != 0)))
    # The pace against the program's own schedule, from the controller's log:
    # each read is due a period after the one before it (or after the read
    # before it, when that one came a period late and the schedule started
    # again from it) and none comes before it is due, so reads j and k lie at
    # least k - j - 1 periods apart, less 2 ms: the program's clock reads whole
    # milliseconds and runs up to 0.5 ms ahead of the controller's and 1 ms
    # behind it (measured under Wine). A busy machine only makes reads later.
    # A period of 17 ms or more leaves no 20 periods anywhere in the run within
    # 20 x 16 ms.
    slack, window = schedule_slack(polls), shortest_span(polls, PACE_PERIODS)
    c.check("reads never come before their 16 ms slot (least slack, ms)", slack >= -2, ">= -2", "%.2f" % slack)
    c.check("%d periods somewhere within %d ms (shortest, ms)" % (PACE_PERIODS, PACE_PERIODS * 16),
            window <= PACE_PERIODS * 16, "<= %d" % (PACE_PERIODS * 16), "%.1f" % window)

    buttons = [m for m in logs.mouse if m[1] != WM_MOUSEWHEEL]
    wheel = [m for m in logs.mouse if m[1] == WM_MOUSEWHEEL]
    media = [k for k in logs.keys if k[2] in MEDIA_KEYS]
    xbuttons = [m for m in logs.mouse if m[1] == WM_XBUTTONDOWN]
    tilt = sum(len(v) for v in logs.hwheel.values())
    print("injected:      %d pointer moves, %d mouse-button events (%d X-button downs), %d wheel events, "
          "%d key events (%d media), %d tilt messages; %d keystroke events delivered"
          % (len(logs.moves), len(buttons), len(xbuttons), len(wheel), len(logs.keys), len(media), tilt,
             len(logs.keys_delivered)))
    print("played:        " + ", ".join("%s %d" % kv for kv in script.counts.items()))
    kinds = dict(moves=logs.moves, buttons=buttons, xbuttons=xbuttons, wheel=wheel, keys=logs.keys, media=media,
                 tilt=[1] * tilt)
    c.equal("every kind of output came out", [], [k for k, v in kinds.items() if not v])
    t0, t1 = script.final
    polls, moves = logs.moved_polls(*script.final_motion)
    final_b = [(m[1]) for m in logs.mouse if t0 <= m[0] < t1 + 400 and m[1] in (WM_RBUTTONDOWN, WM_RBUTTONUP)]
    c.check("mapping still on at the end: motion", polls > 0 and 2 * moves >= polls, "a move for most of the polls",
            "%d for %d" % (moves, polls))
    c.equal("mapping still on at the end: B click", [WM_RBUTTONDOWN, WM_RBUTTONUP], final_b)
    c.equal("the recorder held the focus before the timeline began", True, logs.settled)
    c.equal("nothing left held", [], logs.held())
    c.equal("Korvane exit code", 0, session.exit_code)
    c.equal("exit code seen inside Wine", ["0"], meta.get("exit"))
    ends = [t for t, _ in logs.exits]
    print("exit:          code %s, %.0f ms after Exit; keys held at the end: %d"
          % (session.exit_code, ends[0] - exit_cmd if ends else float("nan"), len(logs.held())))
    return c.finish()


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--seed")]
    seeds = [a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--seed=")]
    seed = int(seeds[0]) if seeds else 1
    if len(args) < 3:
        sys.exit("usage: soak.py SECONDS WORK_DIR BUILD_TREE... [--seed=N]")
    seconds, work, trees = int(args[0]), args[1], args[2:]
    if len(trees) > 1:
        # One Xvfb per build: two Wine desktops on one display would see each
        # other's pointer moves.
        runs = [subprocess.Popen([sys.executable, os.path.abspath(__file__), str(seconds), work, tree,
                                  "--seed=%d" % seed], stdout=subprocess.PIPE, text=True) for tree in trees]
        outputs = [run.communicate()[0] for run in runs]
        sys.stdout.write("".join(outputs))
        sys.exit(max(run.returncode for run in runs))
    in_xvfb([os.path.abspath(__file__)] + sys.argv[1:])
    tree = os.path.abspath(trees[0])
    sys.exit(soak(tree, seconds, seed, os.path.join(os.path.abspath(work), os.path.basename(os.path.normpath(tree)))))


if __name__ == "__main__":
    main()
