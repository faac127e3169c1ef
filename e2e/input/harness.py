# Runs Korvane.exe under Wine in a private prefix and Xvfb with the scripted
# controller beside it and the recorder in front, then parses both logs into
# events on one millisecond clock (0 = the controller's first poll once the
# recorder in front holds the focus).
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
TOOLS = os.path.join(SOURCE, "tools")


def program_numbers():
    """The #define'd numbers of the program's resource header, by name."""
    numbers = {}
    with open(os.path.join(SOURCE, "res", "resource.h")) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 3 and fields[0] == "#define" and fields[2].isdigit():
                numbers[fields[1]] = int(fields[2])
    return numbers


NUMBERS = program_numbers()
CMD_DISABLE = NUMBERS["IDM_DISABLE"]
CMD_EXIT = NUMBERS["IDM_EXIT"]

WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP = 0x200, 0x201, 0x202
WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP = 0x204, 0x205, 0x207, 0x208
WM_MOUSEWHEEL, WM_XBUTTONDOWN, WM_XBUTTONUP, WM_MOUSEHWHEEL = 0x20A, 0x20B, 0x20C, 0x20E
LLKHF_EXTENDED, LLKHF_INJECTED, LLKHF_UP = 0x01, 0x10, 0x80
LLMHF_INJECTED = 0x01


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Timeline:
    """Pad states, keystroke events and connection changes, in ms after the first poll."""

    def __init__(self):
        self.lines = []
        self.states = []  # (time, (buttons, lt, rt, lx, ly, rx, ry))
        self.connection = []  # (time, connected)

    def state(self, t, buttons=0, lt=0, rt=0, lx=0, ly=0, rx=0, ry=0):
        pad = (buttons, lt, rt, lx, ly, rx, ry)
        self.states.append((t, pad))
        self.lines.append((t, "state %x %d %d %d %d %d %d" % pad))

    def key(self, t, vk, flags):
        self.lines.append((t, "key %x %x" % (vk, flags)))

    def press(self, t, vk, repeats=0, gap=40):
        """A press, some repeat events and the release, gap ms apart."""
        self.key(t, vk, 1)
        for i in range(repeats):
            self.key(t + gap * (i + 1), vk, 5)
        self.key(t + gap * (repeats + 1), vk, 2)
        return t + gap * (repeats + 1)

    def disconnect(self, t):
        self.connection.append((t, False))
        self.lines.append((t, "disconnect"))

    def connect(self, t):
        self.connection.append((t, True))
        self.lines.append((t, "connect"))

    def stall(self, t, ms):
        self.lines.append((t, "stall %d" % ms))

    def write(self, path):
        with open(path, "w") as f:
            for t, text in sorted(self.lines, key=lambda item: item[0]):
                f.write("%.3f %s\n" % (t, text))

    def pad_at(self, t):
        pad = (0, 0, 0, 0, 0, 0, 0)
        for when, value in sorted(self.states, key=lambda item: item[0]):
            if when <= t:
                pad = value
        return pad


class Logs:
    """Both logs on the controller's clock."""

    def __init__(self, poll_path, record_paths):
        self.polls = []  # (ms, result)
        self.keys_delivered = []  # (ms, vk, flags)
        self.stalls = []
        self.poll_thread_end = None
        self.enables = []  # the argument of each XInputEnable call, in order
        self.base = None
        freq = None
        for line in open(poll_path):
            f = line.split()
            if f[0] == "F":
                freq = int(f[1])
            elif f[0] == "B":
                self.base = int(f[1])
        if self.base is None:
            raise RuntimeError("the controller was never polled")
        self.freq = freq

        def ms(ticks):
            return (int(ticks) - self.base) * 1000.0 / freq

        self.ms = ms
        for line in open(poll_path):
            f = line.split()
            if f[0] == "S":
                self.polls.append((ms(f[1]), int(f[2])))
            elif f[0] == "K":
                self.keys_delivered.append((ms(f[1]), int(f[3], 16), int(f[4], 16)))
            elif f[0] == "Z":
                self.stalls.append(ms(f[1]))
            elif f[0] == "T":
                self.poll_thread_end = ms(f[1])
            elif f[0] == "E":
                self.enables.append(int(f[2]))
        self.moves = []  # (ms, dx, dy, flags)
        self.mouse = []  # (ms, msg, mouseData, flags) for everything but moves
        self.keys = []  # (ms, msg, vk, scan, flags)
        self.hwheel = {}  # recorder log name -> [(ms, hiword, loword)]
        self.scan_table = {}
        self.commands = []
        self.exits = []  # (ms, code)
        self.device_changes = []  # (ms as the broadcast began, Korvane's window shown)
        self.fronts = {}
        self.focus = {}  # recorder log name -> [(ms, gained)]
        self.settled = None  # from the first recorder: True once it held the focus, False if it gave up
        for name, path in record_paths.items():
            self.hwheel[name] = []
            self.fronts[name] = []
            self.focus[name] = []
            last = None
            for line in open(path):
                f = line.split()
                tag = f[0]
                if tag == "R":
                    last = (int(f[2]), int(f[3]))
                elif tag == "M":
                    t, msg, x, y = ms(f[1]), int(f[2]), int(f[3]), int(f[4])
                    data, flags = int(f[5]), int(f[6])
                    if msg == WM_MOUSEMOVE:
                        placed = last == (x, y) and not flags & LLMHF_INJECTED
                        if last is not None and not placed:  # placing the cursor is no move
                            self.moves.append((t, x - last[0], y - last[1], flags))
                        last = (x, y)
                    else:
                        self.mouse.append((t, msg, data, flags))
                elif tag == "K":
                    self.keys.append((ms(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[5])))
                elif tag == "W":
                    self.hwheel[name].append((ms(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[5])))
                elif tag == "V":
                    self.scan_table[int(f[1])] = int(f[2])
                elif tag == "C":
                    self.commands.append((ms(f[1]), int(f[2]), int(f[3])))
                elif tag == "X":
                    self.exits.append((ms(f[1]), int(f[2])))
                elif tag == "D":
                    self.device_changes.append((ms(f[1]), f[2] == "1"))
                elif tag == "A":
                    self.fronts[name].append(ms(f[1]))
                elif tag == "G":
                    self.focus[name].append((ms(f[1]), f[2] == "1"))
                elif tag == "P":
                    self.settled = f[2] == "1"

    def held_focus(self, name, t0, t1):
        """Whether the recorder's window held the keyboard focus from t0 to t1."""
        before = [gained for t, gained in self.focus[name] if t <= t0]
        lost = [t for t, gained in self.focus[name] if t0 < t < t1 and not gained]
        return bool(before) and before[-1] and not lost

    def ok_polls(self, t0, t1):
        return [t for t, r in self.polls if t0 <= t < t1 and r == 0]

    def held(self):
        """Mouse buttons and keys left down at the end, as the hooks saw them."""
        pairs = {WM_LBUTTONDOWN: WM_LBUTTONUP, WM_RBUTTONDOWN: WM_RBUTTONUP, WM_MBUTTONDOWN: WM_MBUTTONUP}
        down = {}
        for t, msg, data, _ in self.mouse:
            x = (data >> 16) & 0xFFFF
            for d, u in list(pairs.items()) + [(WM_XBUTTONDOWN, WM_XBUTTONUP)]:
                if msg == d:
                    down[(d, x)] = True
                elif msg == u:
                    down.pop((d, x), None)
        for t, msg, vk, scan, flags in self.keys:
            if flags & LLKHF_UP:
                down.pop(("key", vk), None)
            else:
                down[("key", vk)] = True
        return sorted(down, key=str)

    def moves_in(self, t0, t1):
        return [m for m in self.moves if t0 <= m[0] < t1]

    def next_poll(self, t):
        """The first poll at or after t, or t + 1000 if there is none."""
        later = [p for p, _ in self.polls if p >= t]
        return later[0] if later else t + 1000

    def integrated_bounds(self, t0, t1, skip=0):
        """Bounds (low, high) in ms on the time that the program integrates over
        the cycles whose reads fall from t0 to t1, the first `skip` of them left
        out. A cycle integrates the time between the program's clock readings at
        the tops of two turns of its loop, and each top falls between the read
        before it and its own read, so the sum over reads a..b runs from a top
        between reads a-2 and a-1 to one between reads b-1 and b. The program's
        clock reads whole milliseconds and runs up to 0.5 ms ahead of the
        controller's and 1 ms behind it (measured under Wine): 2 ms more each way.
        (0, 0) with too few reads."""
        polls = [t for t, _ in self.polls]
        inside = [i for i, t in enumerate(polls) if t0 <= t < t1]
        if not inside or inside[0] + skip < 2 or inside[-1] < inside[0] + skip:
            return 0.0, 0.0
        a, b = inside[0] + skip, inside[-1]
        return polls[b - 1] - polls[a - 1] - 2, polls[b] - polls[a - 2] + 2

    def moved_polls(self, t0, t1):
        """The successful polls from t0 to t1 and the pointer moves they sent,
        which the hooks see before the next poll."""
        return len(self.ok_polls(t0, t1)), len(self.moves_in(t0, self.next_poll(t1)))


def prepare_prefix(work, desktop=None):
    """A private prefix: a hard-link copy of the project's, with its own registry files.
    With desktop ("WxH") its programs run in a Wine virtual desktop, whose own
    taskbar answers tray calls at once instead of letting each one time out."""
    shared = os.path.join(SOURCE, "build", "wineprefix")
    subprocess.run([os.path.join(TOOLS, "wine-prefix.sh"), shared], check=True)
    prefix = os.path.join(work, "prefix")
    subprocess.run([os.path.join(TOOLS, "wine-private-prefix.sh"), shared, prefix], check=True)
    if desktop:
        with open(os.path.join(prefix, "user.reg"), "a") as f:
            f.write('\n[Software\\\\Wine\\\\Explorer] 0\n"Desktop"="Default"\n'
                    '\n[Software\\\\Wine\\\\Explorer\\\\Desktops] 0\n"Default"="%s"\n' % desktop)
    return prefix


def prefix_processes(prefix):
    """The processes started with this Wine prefix: this session's, as the prefix is its own."""
    mark = ("WINEPREFIX=%s\0" % prefix).encode()
    found = []
    for pid in os.listdir("/proc"):
        try:
            if pid.isdigit() and mark in open("/proc/%s/environ" % pid, "rb").read():
                found.append(int(pid))
        except OSError:
            pass
    return found


def end_session(env):
    """Ends the Wine session of env's prefix and every process of it. A process
    still starting as wineserver -k ends the session is left running: it finds
    no server, starts a new one and carries on in a prefix about to be removed.
    Such processes are killed by their process id, and the server that one of
    them may have started is ended too."""
    def end():
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)

    end()
    left = prefix_processes(env["WINEPREFIX"])
    if left:
        print("Wine session: %d processes outlived wineserver -k, killed" % len(left), flush=True)
        for pid in left:
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        end()


def wait_for(predicate, timeout, step=0.02):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return False


def has_line(path, tag):
    try:
        with open(path) as f:
            return any(line.startswith(tag) for line in f)
    except OSError:
        return False


# How long a recorder may take to show its window, the Wine session's start
# included; within the input scenarios' CTest time-out (180 s) with the
# longest scenario (40 s) after it.
RECORDER_START_S = 120


class Session:
    """One run: the recorders, then Korvane; ends when Korvane has exited."""

    def __init__(self, work, korvane, dll, recorders, timeline, commands, end_ms, sampler=None, desktop=None,
                 minimize=(), device_changes=(), empty_read_ms=0, controller_env=None):
        self.work, self.korvane, self.dll = os.path.abspath(work), korvane, dll
        self.recorders = recorders  # list of (name, exe, hooks, front_times)
        self.timeline, self.commands, self.end_ms = timeline, commands, end_ms
        self.sampler, self.desktop = sampler, desktop
        # The first recorder takes the focus back from Korvane's window once
        # that is shown, and the timeline starts only when it has held it
        # (the controller's gate); it minimises Korvane's window and broadcasts
        # device changes at these times; the scripted controller spends
        # empty_read_ms of CPU on each read that finds no controller, and
        # takes its other settings (KORVANE_E2E_*) from controller_env.
        self.minimize, self.device_changes, self.empty_read_ms = minimize, device_changes, empty_read_ms
        self.controller_env = controller_env or {}

    def run(self, timeout):
        work = self.work
        os.makedirs(work, exist_ok=True)
        app = os.path.join(work, "app")
        os.makedirs(app, exist_ok=True)
        exe = os.path.join(app, "Korvane.exe")
        shutil.copy(self.korvane, exe)
        shutil.copy(self.dll, os.path.join(app, "xinput1_3.dll"))
        poll_log = os.path.join(work, "poll.log")
        timeline_path = os.path.join(work, "timeline.txt")
        gate = os.path.join(work, "gate")
        for path in [poll_log, gate] + [os.path.join(work, n + ".log") for n, *_ in self.recorders]:
            if os.path.exists(path):
                os.unlink(path)
        self.timeline.write(timeline_path)
        env = dict(os.environ)
        env.update(
            WINEPREFIX=prepare_prefix(work, self.desktop),
            WINEDEBUG=os.environ.get("KORVANE_E2E_WINEDEBUG", "-all"),
            WINEDLLOVERRIDES="xinput1_3=n,b;mscoree,mshtml=",
            KORVANE_E2E_TIMELINE=winpath(timeline_path),
            KORVANE_E2E_POLL_LOG=winpath(poll_log),
            KORVANE_E2E_GATE=winpath(gate),
            KORVANE_E2E_EMPTY_READ_MS=str(self.empty_read_ms),
        )
        env.update(self.controller_env)
        self.env = env
        procs = []
        record_paths = {}
        try:
            for i, (name, recorder_exe, hooks, fronts) in enumerate(self.recorders):
                log = os.path.join(work, name + ".log")
                record_paths[name] = log
                local = os.path.join(work, "rec_" + name)
                os.makedirs(local, exist_ok=True)
                target = os.path.join(local, os.path.basename(recorder_exe))
                shutil.copy(recorder_exe, target)
                args = ["wine", target, winpath(log), winpath(poll_log)]
                if hooks:
                    args.append("hooks")
                if fronts:
                    args.append("front=" + ",".join("%.3f" % t for t in fronts))
                if i == 0:
                    args.append("settle")
                    cmds = list(self.commands) + [(self.end_ms, CMD_EXIT)]
                    args.append("command=" + ",".join("%.3f:%d" % c for c in cmds))
                    for arg, times in (("minimize=", self.minimize), ("device=", self.device_changes)):
                        if times:
                            args.append(arg + ",".join("%.3f" % t for t in times))
                args.append("quit=%.3f" % (self.end_ms + 15000))
                begun = time.monotonic()
                recorder = subprocess.Popen(args, env=env, cwd=local)
                procs.append(recorder)
                # The first program of a session starts once Wine has started the
                # session's own (wineboot, services, drivers, explorer): on a busy
                # machine that can take as long as a scenario. A recorder that ends
                # without its window up fails at once.
                up = wait_for(lambda: has_line(log, "H ") or recorder.poll() is not None, RECORDER_START_S)
                if not up or not has_line(log, "H "):
                    raise RuntimeError("recorder %s did not start: %s after %.1f s" % (
                        name, "still starting" if not up else "ended with %s" % recorder.returncode,
                        time.monotonic() - begun))
                print("recorder %s up after %.1f s" % (name, time.monotonic() - begun), flush=True)
            started = time.monotonic()
            korvane = subprocess.Popen(["wine", exe], env=env, cwd=app)
            if self.sampler:
                # A sampler that runs as a process of its own writes its last
                # line after Korvane's end: it is waited for as the recorders are,
                # not ended with the Wine session before it has written it.
                helper = self.sampler(self, korvane, poll_log)
                if helper is not None:
                    procs.append(helper)
            try:
                self.exit_code = korvane.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                korvane.kill()
                self.exit_code = None
            self.korvane_seconds = time.monotonic() - started
            for p in procs:
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
        finally:
            end_session(env)
            shutil.rmtree(env["WINEPREFIX"], ignore_errors=True)
        return Logs(poll_log, record_paths)


class Checks:
    """Collects named checks, prints each with expected and got, fails at the end if any failed."""

    def __init__(self, title):
        self.title = title
        self.failed = 0

    def check(self, name, ok, expected, got):
        print("%s %-50s expected %s, got %s" % ("ok  " if ok else "FAIL", name, expected, got))
        if not ok:
            self.failed += 1

    def equal(self, name, expected, got):
        self.check(name, expected == got, expected, got)

    def near(self, name, expected, got, rel, absolute=0.0):
        ok = abs(got - expected) <= rel * abs(expected) + absolute
        self.check(name, ok, "%.4g (+-%g%%)" % (expected, rel * 100), "%.4g" % got)

    def between(self, name, low, high, got):
        self.check(name, low <= got <= high, "%g..%g" % (low, high), "%.4g" % got)

    def finish(self):
        print("%s: %s" % (self.title, "FAILED (%d)" % self.failed if self.failed else "passed"))
        return 1 if self.failed else 0


def in_xvfb(argv):
    """Re-runs this script inside a private Xvfb session unless already inside one.
    Sessions start one at a time: the display is picked by looking for a free
    number, which two starting at once could both find."""
    if os.environ.get("KORVANE_E2E_IN_XVFB") == "1":
        ready = os.environ.get("KORVANE_E2E_READY")
        if ready:
            open(ready, "w").close()
        return
    import fcntl
    import tempfile
    lock = open(os.path.join(tempfile.gettempdir(), "korvane-e2e-xvfb.lock"), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    ready = tempfile.mktemp(prefix="korvane-e2e-ready-")
    env = dict(os.environ, KORVANE_E2E_IN_XVFB="1", KORVANE_E2E_READY=ready)
    session = subprocess.Popen([os.path.join(TOOLS, "xvfb-session.sh"), sys.executable] + argv, env=env)
    wait_for(lambda: os.path.exists(ready) or session.poll() is not None, 30)
    lock.close()
    code = session.wait()
    if os.path.exists(ready):
        os.unlink(ready)
    sys.exit(code)
