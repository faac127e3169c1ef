# End-to-end scenarios of Korvane.exe under Wine: each builds its own timeline,
# runs one session and checks what the recorder saw.
# Usage: scenarios.py NAME KORVANE_EXE XINPUT_DLL RECORDER_EXE EHSHELL_EXE WORK_DIR
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403

VK_PAD = dict(A=0x5800, B=0x5801, X=0x5802, Y=0x5803, RSHOULDER=0x5804, LSHOULDER=0x5805,
              LTRIGGER=0x5806, RTRIGGER=0x5807, DPAD_UP=0x5810, DPAD_DOWN=0x5811,
              DPAD_LEFT=0x5812, DPAD_RIGHT=0x5813, START=0x5814, BACK=0x5815,
              LTHUMB_PRESS=0x5816, RTHUMB_PRESS=0x5817, LTHUMB_UP=0x5830, RTHUMB_LEFT=0x5833)
START, BACK = 0x10, 0x20
FULL = 32767
# Raw deflection that conditions to 16384, half of full scale.
HALF = 20317

# Mouse outputs as (down message, up message, X button); keys as virtual-key codes.
MOUSE_ROWS = {
    "A": (WM_LBUTTONDOWN, WM_LBUTTONUP, 0),
    "B": (WM_RBUTTONDOWN, WM_RBUTTONUP, 0),
    "RSHOULDER": (WM_XBUTTONDOWN, WM_XBUTTONUP, 2),
    "LSHOULDER": (WM_XBUTTONDOWN, WM_XBUTTONUP, 1),
    "RTHUMB_PRESS": (WM_MBUTTONDOWN, WM_MBUTTONUP, 0),
}
KEY_ROWS = {"X": 0x5B, "Y": 0x1B, "RTRIGGER": 0x12, "DPAD_UP": 0x26, "DPAD_DOWN": 0x28,
            "DPAD_LEFT": 0x25, "DPAD_RIGHT": 0x27, "START": 0x0D, "BACK": 0x08}
MEDIA_ROWS = {"RSHOULDER": 0xB0, "LSHOULDER": 0xB1, "RTHUMB_PRESS": 0xB3}
ARROWS = {0x25, 0x26, 0x27, 0x28}


def conditioned(v):
    """One stick axis as the program conditions it (close enough for rates)."""
    dead, live = 7864.07958984375, 24902.919921875
    m = min(abs(v), 32767.0)
    if m < dead:
        return 0
    return int(math.copysign(math.trunc(32767 * ((m - dead) / live)), v))


def conditioned_pair(x, y):
    """The left stick as the program conditions it, with its radial dead zone."""
    dead, live = 7864.07958984375, 24902.919921875
    m = math.hypot(x, y)
    if m < dead:
        return 0, 0
    s = (min(m, 32767.0) - dead) / live
    return math.trunc(32767 * s * x / m), math.trunc(32767 * s * y / m)


def check_integrated(c, name, rate, unit, got, bounds, carry):
    """A deflection's output against rate (per ms) times the time that the
    program integrated for it, which the poll log bounds (Logs.integrated_bounds):
    a busy machine whose reads come late widens the bounds by the periods it
    stretched, and the bounds follow. `carry` more each way is the fraction of a
    unit kept between cycles at either end (under one unit, and none at the start
    after a rest)."""
    low, high = sorted((rate * bounds[0], rate * bounds[1]))
    low, high = low - carry, high + carry
    ok = bounds[1] > 0 and low <= got <= high
    c.check(name, ok, "%.4g..%.4g %s (%.4g %s/ms for %.0f..%.0f ms)" % (low, high, unit, rate, unit, bounds[0],
                                                                         bounds[1]), "%.4g" % got)


def check_mapping(c, name, logs, t0, t1):
    """With the stick deflected from t0 to t1, the mapping is on if most of the
    polls in between sent a move: judged per poll, so a busy machine that polls
    less often changes the count, not the verdict."""
    polls, moves = logs.moved_polls(t0, t1)
    c.check(name, polls > 0 and 2 * moves >= polls, "a move for most of the polls", "%d for %d" % (moves, polls))


def mouse_outputs(logs, t0, t1):
    """Buttons and keys seen by the hooks between t0 and t1, in order, as tuples."""
    out = []
    events = [(t, "m", e) for t, *e in ((m[0], m[1], m[2], m[3]) for m in logs.mouse)]
    events += [(k[0], "k", k[1:]) for k in logs.keys]
    for t, kind, e in sorted(events, key=lambda item: item[0]):
        if not t0 <= t < t1:
            continue
        if kind == "m":
            msg, data, _ = e
            if msg in (WM_MOUSEWHEEL, WM_MOUSEHWHEEL):
                continue
            out.append(("mouse", msg, (data >> 16) & 0xFFFF))
        else:
            msg, vk, scan, flags = e
            out.append(("key", vk, "up" if flags & LLKHF_UP else "down"))
    return out


def expected_press(row, media=False, repeats=2):
    if media and row in MEDIA_ROWS:
        vk = MEDIA_ROWS[row]
        return [("key", vk, "down")] * (repeats + 1) + [("key", vk, "up")]
    if row in MOUSE_ROWS:
        down, up, x = MOUSE_ROWS[row]
        return [("mouse", down, x), ("mouse", up, x)]
    if row in KEY_ROWS:
        vk = KEY_ROWS[row]
        return [("key", vk, "down")] * (repeats + 1) + [("key", vk, "up")]
    return []


def title(args):
    return "%s, %s" % (args[0], os.path.relpath(args[1], SOURCE))


def exit_ms(logs):
    """From the Exit command to the end of Korvane's process, as the recorder saw it."""
    ends = [t for t, _ in logs.exits]
    return ends[0] - logs.commands[-1][0] if ends and logs.commands else float("inf")


# Under Xvfb without a window manager Wine spends about 2 s hiding a window and
# 2 s more on the tray icon's removal, so an orderly exit takes about 4 s here.
EXIT_BOUND_MS = 6000


def check_exit(c, session, logs):
    c.equal("the recorder held the focus before the timeline began", True, logs.settled)
    c.equal("nothing left held", [], logs.held())
    c.equal("controller reporting on at start-up, off at the end", [1, 0], logs.enables)
    c.equal("Korvane exit code", 0, session.exit_code)
    c.between("Korvane ends after Exit (ms)", 0, EXIT_BOUND_MS, exit_ms(logs))


def all_injected(c, logs):
    bad = [m for m in logs.moves if not m[3] & LLMHF_INJECTED]
    bad += [m for m in logs.mouse if not m[3] & LLMHF_INJECTED]
    bad += [k for k in logs.keys if not k[4] & LLKHF_INJECTED]
    c.equal("every event carries the injected flag", 0, len(bad))


def run(args, timeline, end_ms, commands=(), recorders=None, timeout=90, **session_options):
    name, korvane, dll, recorder, ehshell, work = args
    if recorders is None:
        recorders = [("recorder", recorder, True, [])]
    session = Session(work, korvane, dll, recorders, timeline, list(commands), end_ms, **session_options)
    logs = session.run(timeout)
    return session, logs


def scenario_pointer(args):
    tl = Timeline()
    segments = [  # (name, lx, ly, left trigger, duration in ms)
        ("right full", FULL, 0, 0, 500),
        ("left full", -32768, 0, 0, 500),
        ("up full", 0, FULL, 0, 500),
        ("down full", 0, -32768, 0, 500),
        ("diagonal up-right", FULL, FULL, 0, 500),
        ("half right", HALF, 0, 0, 1000),
        ("slow, trigger 52", FULL, 0, 52, 1000),
        ("slow, trigger 52, small deflection", 8000, 0, 52, 1000),
        ("not slow, trigger 51", FULL, 0, 51, 500),
    ]
    t = 600
    spans = []
    for seg in segments:
        _, lx, ly, lt, duration = seg
        tl.state(t, lt=lt, lx=lx, ly=ly)
        tl.state(t + duration)
        spans.append((seg, t, t + duration))
        t += duration + 400
    # Pulses worth under one pixel each: a released stick must drop what they leave.
    small = 15093
    pulses_start = t
    for i in range(30):
        tl.state(t, lx=small)
        tl.state(t + 20)
        t += 100
    pulses_end = t
    tl.state(t, lx=small)
    tl.state(t + 1000)
    control = (t, t + 1000)
    end = t + 1400
    session, logs = run(args, tl, end)
    c = Checks(title(args))
    # A segment's moves are those the hooks see until the next segment starts:
    # the rest between them sends nothing.
    for (label, lx, ly, lt, _), t0, t1 in spans:
        cx, cy = conditioned_pair(lx, ly)
        cy = -cy
        m = math.hypot(cx, cy) / 32767
        speed = 0.1 if lt >= 52 else m ** 3
        bounds = logs.integrated_bounds(t0, t1)
        moves = logs.moves_in(t0, t1 + 400)
        dx, dy = sum(mv[1] for mv in moves), sum(mv[2] for mv in moves)
        for axis, comp, got in (("x", cx, dx), ("y", cy, dy)):
            rate = 0.9 * speed * comp / (m * 32767) if m else 0
            if comp == 0:
                c.equal("%s: %s pixels" % (label, axis), 0, got)
            else:
                check_integrated(c, "%s: %s pixels" % (label, axis), rate, "px", got, bounds, 1)
    # A pulse is worth what the cycles of the polls that saw it integrate, at
    # most the upper of integrated_bounds over the pulse; a read that comes
    # late after its cycle's top, as on a loaded machine, makes that long.
    # Only the pulses that cannot be worth a pixel by that bound are judged (a
    # 20 ms pulse seen by one read at the 16 ms period: at most 34 ms,
    # 0.75 px), and their worth, about a period each, must add up to a few
    # pixels that a kept remainder would have sent.
    rate = 0.9 * (conditioned(small) / 32767) ** 3
    polls = [t for t, r in logs.polls if r == 0]
    judged, worth = [], 0.0
    for start in range(pulses_start, pulses_end, 100):
        seen = [i for i, p in enumerate(polls) if start <= p < start + 20 and i >= 2]
        if not seen:
            continue
        if rate * logs.integrated_bounds(start, start + 20)[1] < 0.9:
            judged.append((start, logs.next_poll(start + 20)))
            worth += sum(rate * max(polls[i] - polls[i - 1], polls[i - 1] - polls[i - 2]) for i in seen)
    c.check("under-a-pixel pulses polled deflected, worth together", worth >= 2, ">= 2 px",
            "%.1f px in %d pulses" % (worth, len(judged)))
    c.equal("released stick drops the remainder: moves during those pulses", 0,
            sum(len(logs.moves_in(t0, t1)) for t0, t1 in judged))
    got = sum(mv[1] for mv in logs.moves_in(control[0], end))
    check_integrated(c, "same deflection held: pixels", 0.9 * (conditioned(small) / 32767) ** 3, "px", got,
                     logs.integrated_bounds(*control), 1)
    all_injected(c, logs)
    check_exit(c, session, logs)
    return c.finish()


def scenario_wheel(args):
    tl = Timeline()
    segments = [("wheel forward", 0, FULL, 1), ("wheel back", 0, -32768, -1),
                ("tilt right", FULL, 0, 1), ("tilt left", -32768, 0, -1),
                ("wheel forward, slow", 0, FULL, 0.1)]
    t = 600
    spans = []
    for seg in segments:
        _, rx, ry, _ = seg
        tl.state(t, rx=rx, ry=ry, lt=52 if seg[3] == 0.1 else 0)
        tl.state(t + 1000)
        spans.append((seg, t, t + 1000))
        t += 1400
    session, logs = run(args, tl, t)
    c = Checks(title(args))
    hw = logs.hwheel["recorder"]
    hook_wheel = [(m[0], ((m[2] >> 16) & 0xFFFF) - (0x10000 if (m[2] >> 31) & 1 else 0))
                  for m in logs.mouse if m[1] == WM_MOUSEWHEEL]
    # A segment's wheel input is what comes until the next segment starts; the
    # fraction carried is under a wheel unit (1/120 notch) for the wheel and
    # under a notch for the tilt.
    for (label, rx, ry, sign), t0, t1 in spans:
        bounds = logs.integrated_bounds(t0, t1)
        vertical = sum(d for tt, d in hook_wheel if t0 <= tt < t1 + 400)
        horizontal = [h for h in hw if t0 <= h[0] < t1 + 400]
        rate = 0.05 * sign  # notches per ms
        if ry:
            check_integrated(c, "%s: notches" % label, rate, "notches", vertical / 120, bounds, 1 / 120)
            c.equal("%s: no tilt" % label, 0, len(horizontal))
        else:
            total = sum(h[1] for h in horizontal)
            # The tilt goes to the focus window: the recorder's, unless something took it.
            c.equal("%s: the recorder held the focus" % label, True, logs.held_focus("recorder", t0, t1 + 400))
            check_integrated(c, "%s: notches" % label, rate, "notches", total / 120, bounds, 1)
            c.equal("%s: whole notches, low word 0" % label, [],
                    [h for h in horizontal if h[1] % 120 or h[2] != 0 or h[1] * sign <= 0])
            c.equal("%s: cursor position in lParam" % label, [],
                    [h for h in horizontal if (h[3], h[4]) != (640, 512)])
            c.equal("%s: no vertical wheel" % label, 0, vertical)
    c.equal("tilt is posted, not injected: hook WM_MOUSEHWHEEL events", 0,
            len([m for m in logs.mouse if m[1] == WM_MOUSEHWHEEL]))
    c.equal("wheel moves no pointer", 0, len(logs.moves))
    all_injected(c, logs)
    check_exit(c, session, logs)
    return c.finish()


def scenario_buttons(args):
    tl = Timeline()
    rows = list(MOUSE_ROWS) + list(KEY_ROWS) + ["LTRIGGER", "LTHUMB_PRESS", "LTHUMB_UP", "RTHUMB_LEFT"]
    t = 600
    spans = []
    for row in rows:
        end = tl.press(t, VK_PAD[row], repeats=2)
        spans.append((row, t, end + 150))
        t = end + 200
    # Two events in one drain: a bumper press and a Y press come out in order.
    tl.key(t, VK_PAD["RSHOULDER"], 1)
    tl.key(t, VK_PAD["Y"], 1)
    tl.key(t + 50, VK_PAD["RSHOULDER"], 2)
    tl.key(t + 50, VK_PAD["Y"], 2)
    pair = (t, t + 200)
    end_ms = t + 400
    session, logs = run(args, tl, end_ms)
    c = Checks(title(args))
    for row, t0, t1 in spans:
        c.equal("%s: outputs" % row, expected_press(row), mouse_outputs(logs, t0, t1))
    c.equal("bumper and Y in one drain", [("mouse", WM_XBUTTONDOWN, 2), ("key", 0x1B, "down"),
                                          ("mouse", WM_XBUTTONUP, 2), ("key", 0x1B, "up")],
            mouse_outputs(logs, *pair))
    bad_ext = [(k[2], k[4]) for k in logs.keys if bool(k[4] & LLKHF_EXTENDED) != (k[2] in ARROWS)]
    c.equal("extended flag on arrows only", [], bad_ext)
    bad_scan = sorted({(k[2], k[3]) for k in logs.keys if k[3] != logs.scan_table.get(k[2], -1)})
    c.equal("scan codes as the platform maps them", [], bad_scan)
    c.equal("scan codes present", [], sorted({k[2] for k in logs.keys if k[3] == 0}))
    c.equal("buttons move no pointer", 0, len(logs.moves))
    all_injected(c, logs)
    check_exit(c, session, logs)
    return c.finish()


def scenario_media(args):
    """EHShell.exe in front from 1000 ms, the recorder again from 4000, EHShell again from 6000."""
    tl = Timeline()
    ehshell = args[4]
    recorders = [("recorder", args[3], True, [4000]), ("ehshell", ehshell, False, [1000, 6000])]
    phases = []
    t = 1200
    for row in ("RSHOULDER", "LSHOULDER", "RTHUMB_PRESS", "A"):
        end = tl.press(t, VK_PAD[row], repeats=2)
        phases.append(("media: " + row, row, True, t, end + 100))
        t = end + 150
    tl.key(3600, VK_PAD["RSHOULDER"], 1)
    tl.key(4300, VK_PAD["RSHOULDER"], 2)
    t = 4500
    for row in ("RSHOULDER", "LSHOULDER", "RTHUMB_PRESS"):
        end = tl.press(t, VK_PAD[row], repeats=2)
        phases.append(("back to normal: " + row, row, False, t, end + 100))
        t = end + 150
    tl.key(5700, VK_PAD["LSHOULDER"], 1)
    tl.key(6300, VK_PAD["LSHOULDER"], 2)
    tl.state(6600, rx=FULL)
    tl.state(7100)
    session, logs = run(args, tl, 7500, recorders=recorders)
    c = Checks(title(args))
    c.equal("EHShell came to the front (start and twice)", 3, len(logs.fronts["ehshell"]))
    for label, row, media, t0, t1 in phases:
        c.equal(label, expected_press(row, media), mouse_outputs(logs, t0, t1))
    # A release goes where its press went, whatever the mode is by then.
    c.equal("pressed in media mode, released in normal mode",
            [("key", 0xB0, "down"), ("key", 0xB0, "up")], mouse_outputs(logs, 3550, 4400))
    c.equal("pressed in normal mode, released in media mode",
            [("mouse", WM_XBUTTONDOWN, 1), ("mouse", WM_XBUTTONUP, 1)], mouse_outputs(logs, 5650, 6400))
    tilt = logs.hwheel["ehshell"]
    c.check("tilt reaches EHShell's focused window", len(tilt) > 0 and logs.hwheel["recorder"] == [],
            "messages at EHShell only", "%d at EHShell, %d at recorder" % (len(tilt), len(logs.hwheel["recorder"])))
    all_injected(c, logs)
    check_exit(c, session, logs)
    return c.finish()


def scenario_disable(args):
    tl = Timeline()
    tl.state(500, lx=FULL)
    tl.state(800)
    tl.key(900, VK_PAD["A"], 1)
    # Disabled at 1000, with A held: nothing at all comes out.
    tl.state(1200, lx=FULL, ry=FULL, rx=FULL)
    tl.state(1600)
    tl.state(1700, buttons=START, lx=FULL)
    tl.state(1900, lx=FULL)
    tl.state(2000, buttons=BACK, lx=FULL)
    tl.state(2200)
    # The gesture at 2400, released one button at a time.
    tl.state(2400, buttons=START | BACK, lx=FULL)
    tl.state(2800, buttons=START, lx=FULL)
    tl.state(3200, lx=FULL)
    tl.state(3600)
    # Disabled again at 4000 and re-enabled by the command at 4800.
    tl.state(4200, lx=FULL)
    tl.state(4600)
    tl.state(4900, buttons=START, lx=FULL)
    tl.state(5300)
    commands = [(1000, CMD_DISABLE), (4000, CMD_DISABLE), (4800, CMD_DISABLE)]
    session, logs = run(args, tl, 5700, commands=commands)
    c = Checks(title(args))
    check_mapping(c, "mapping before Disable", logs, 500, 800)
    c.equal("Disable releases the held button", [("mouse", WM_LBUTTONDOWN, 0), ("mouse", WM_LBUTTONUP, 0)],
            mouse_outputs(logs, 850, 1050))
    quiet = [m for m in logs.moves if 1050 <= m[0] < 3200] + \
            [m for m in logs.mouse if 1050 <= m[0] < 3200] + [k for k in logs.keys if 1050 <= k[0] < 3200]
    c.equal("nothing while disabled or awaiting release (1050-3200 ms)", 0, len(quiet))
    c.equal("no tilt while disabled", 0, len([h for h in logs.hwheel["recorder"] if 1050 <= h[0] < 3200]))
    # Resumed in the cycle that reads both released: its move comes before the next poll.
    first = [m[0] for m in logs.moves if m[0] >= 3200]
    seen = logs.next_poll(3200)
    c.check("mapping resumes in the poll that sees both released", bool(first) and seen <= first[0] <
            logs.next_poll(seen + 0.001), "a move between %.0f and the next poll" % seen,
            "%.0f" % first[0] if first else "no move")
    # What the deflection from 3200 to 3600 sends, seen until the next Disable.
    high = 0.9 * logs.integrated_bounds(3200, 3600)[1] + 1
    got = sum(m[1] for m in logs.moves_in(3200, 4000))
    c.check("resumed move uses one period, not the disabled span", 0 < got <= high, "<= %.0f px" % high, got)
    c.equal("nothing after the second Disable (4050-4800 ms)", 0,
            len(logs.moves_in(4050, 4800)) + len([k for k in logs.keys if 4050 <= k[0] < 4800]))
    check_mapping(c, "the command re-enables with START held", logs, 4900, 5300)
    all_injected(c, logs)
    check_exit(c, session, logs)
    return c.finish()


def scenario_vanish(args):
    """The controller goes away with A held and the stick deflected, and comes
    back; it is found at the next check, within a second."""
    tl = Timeline()
    tl.state(500, lx=FULL)
    tl.key(600, VK_PAD["A"], 1)
    tl.key(650, VK_PAD["DPAD_UP"], 1)
    tl.disconnect(1000)
    tl.key(1500, VK_PAD["A"], 2)
    tl.key(1500, VK_PAD["DPAD_UP"], 2)
    tl.connect(2500)
    tl.state(4000)
    session, logs = run(args, tl, 4400)
    c = Checks(title(args))
    c.equal("presses before the loss", [("mouse", WM_LBUTTONDOWN, 0), ("key", 0x26, "down")],
            mouse_outputs(logs, 0, 1000))
    loss = [t for t, r in logs.polls if r != 0]
    # Mouse and keyboard hooks are separate paths, so the two releases are
    # checked as a set; each is sent in the cycle of the failed read, so the
    # hooks see it before the next read (the next look for the controller).
    gone = [m[0] for m in logs.mouse if loss[0] <= m[0] < 2500 and m[1] not in (WM_MOUSEWHEEL, WM_MOUSEHWHEEL)]
    gone += [k[0] for k in logs.keys if loss[0] <= k[0] < 2500]
    c.equal("while it is gone, only the releases of what was held",
            sorted([("mouse", WM_LBUTTONUP, 0), ("key", 0x26, "up")]),
            sorted(mouse_outputs(logs, loss[0], 2500)))
    after = logs.next_poll(loss[0] + 0.001)
    c.check("the releases come with the first failed read", bool(gone) and max(gone) < after,
            "before the next read, %.0f ms after it" % (after - loss[0]),
            "%.0f ms after it" % (max(gone) - loss[0]) if gone else "none")
    c.equal("no motion while it is gone", 0, len(logs.moves_in(loss[0], 2500)))
    c.equal("late releases after the return send nothing", [], mouse_outputs(logs, 2500, 4400))
    first = logs.moves_in(2500, 4000)
    c.check("first move after the gap covers one period", bool(first) and abs(first[0][1]) <= 16,
            "<= 16 px", first[0][1] if first else "no move")
    all_injected(c, logs)
    check_exit(c, session, logs)
    return c.finish()


def scenario_absent(args):
    """No controller at start; connected at 1500 ms with the stick already
    deflected, and found at the next check, within a second."""
    tl = Timeline()
    tl.disconnect(0)
    tl.state(0, lx=FULL)
    tl.connect(1500)
    tl.state(2500)
    tl.press(2600, VK_PAD["B"])
    session, logs = run(args, tl, 3000)
    c = Checks(title(args))
    c.equal("no output before the controller comes", 0, len(logs.moves_in(0, 1500)))
    first = logs.moves_in(1500, 2500)
    c.check("first move covers one period, not the absence", bool(first) and abs(first[0][1]) <= 16,
            "<= 16 px", first[0][1] if first else "no move")
    # The rate once connected, from the third read that found it on: the first
    # two integrate the period that the program assumes after the wait. At full
    # deflection every cycle moves by 14 px or more, one move per read, so the
    # moves are told apart by their order, however late the hooks see them.
    found = logs.ok_polls(1500, 2500)
    moves = logs.moves_in(1500, 3000)[2:]
    check_integrated(c, "pointer once connected: pixels", 0.9, "px", sum(m[1] for m in moves),
                     logs.integrated_bounds(found[0] if found else 2500, 2500, skip=2), 1)
    c.equal("buttons once connected", expected_press("B"), mouse_outputs(logs, 2500, 3000))
    check_exit(c, session, logs)
    return c.finish()


def scenario_offline(args):
    """The controller off for 20 s, each empty read costing 1 ms of CPU, then
    back with the stick held. A device change while it is off makes Korvane
    read at once; off again, it comes back with a device change, the window
    hidden by then, and is found at once. Off once more, Exit ends the poll
    thread at once instead of at its next check."""
    off, again = (1000, 21000), (22500, 24000)
    change = 10500
    last_off, end = 25000, 26500
    tl = Timeline()
    tl.state(400, lx=FULL)
    tl.state(800)
    tl.disconnect(off[0])
    tl.state(off[1] - 500, lx=FULL)  # held as it comes back
    tl.connect(off[1])
    tl.state(off[1] + 1000)
    tl.disconnect(again[0])
    tl.state(again[1] - 500, lx=FULL)
    tl.connect(again[1])
    tl.state(again[1] + 600)
    tl.disconnect(last_off)
    session, logs = run(args, tl, end, timeout=120, minimize=[12000],
                        device_changes=[change, again[1]], empty_read_ms=1)
    c = Checks(title(args))
    check_mapping(c, "mapping before", logs, 400, 800)
    # The empty reads are the controller's log of the program's own one-second
    # wait; the 50 ms around it below are Wine's wake-up lateness on a busy
    # machine, as are the 50 ms bounds on waking at a device change (Wine's
    # broadcast and wake) and the 100 ms for the Exit command to end the wait.
    empty = [t for t, r in logs.polls if r != 0 and off[0] <= t < off[1]]
    c.between("empty reads in the 20 s off", 19, 22, len(empty))
    changes = logs.device_changes
    c.equal("device changes broadcast, the second with the window hidden", [True, False],
            [shown for _, shown in changes])
    woken = [t for t in empty if t >= changes[0][0]] if changes else []
    c.between("read after the device change (ms)", 0, 50, woken[0] - changes[0][0] if woken else 1e9)
    gaps = [b - a for a, b in zip(empty, empty[1:]) if not (changes and a < changes[0][0] <= b)]
    c.between("shortest gap between empty reads, device change aside (ms)", 950, 1050, min(gaps) if gaps else 0)
    c.between("longest gap between empty reads (ms)", 950, 1050, max(gaps) if gaps else 0)
    found = logs.ok_polls(off[1], off[1] + 2000)
    c.between("found after it comes back (ms)", 0, 1050, found[0] - off[1] if found else 1e9)
    first = logs.moves_in(off[1], off[1] + 2000)
    c.between("first move after it comes back (ms)", 0, 1100, first[0][0] - off[1] if first else 1e9)
    c.check("first move covers one period, not the wait", bool(first) and abs(first[0][1]) <= 16,
            "<= 16 px", first[0][1] if first else "no move")
    found = logs.ok_polls(again[1], again[1] + 2000)
    at = changes[1][0] if len(changes) > 1 else again[1]
    c.between("found at the device change as it comes back (ms after it)", 0, 50, found[0] - at if found else 1e9)
    exit_at = logs.commands[-1][0] if logs.commands else end
    ended = logs.poll_thread_end - exit_at if logs.poll_thread_end is not None else 1e9
    c.between("poll thread ends after Exit while waiting (ms)", 0, 100, ended)
    all_injected(c, logs)
    check_exit(c, session, logs)
    return c.finish()


def scenario_exit_during_gesture(args):
    """Exit while the poll thread is blocked sending the gesture message: the
    exit takes the bounded wait longer than the same exit without the gesture."""
    def session(work, gesture):
        tl = Timeline()
        tl.state(1500, buttons=START | BACK if gesture else 0)
        tl.stall(1500, 600)  # the poll thread reads the pad after Exit has begun
        return run(args[:5] + [work], tl, 1800, commands=[(700, CMD_DISABLE)], timeout=60)

    base_session, base = session(args[5] + "-plain", False)
    gesture_session, logs = session(args[5], True)
    c = Checks(title(args))
    c.equal("the stalled poll came before Exit", True, bool(logs.stalls) and logs.stalls[0] < 1800)
    c.equal("Korvane exit code, plain exit", 0, base_session.exit_code)
    c.equal("Korvane exit code, exit during the gesture", 0, gesture_session.exit_code)
    c.between("plain exit (ms)", 0, EXIT_BOUND_MS, exit_ms(base))
    # The 3000 ms stop wait; the 300 ms below and 600 ms above it are what
    # Wine's teardown of the two runs may differ by.
    c.between("exit during the gesture, beyond the plain one (ms)", 2700, 3600, exit_ms(logs) - exit_ms(base))
    return c.finish()


SCENARIOS = {
    "pointer": scenario_pointer,
    "wheel": scenario_wheel,
    "buttons": scenario_buttons,
    "media": scenario_media,
    "disable": scenario_disable,
    "vanish": scenario_vanish,
    "absent": scenario_absent,
    "exit_during_gesture": scenario_exit_during_gesture,
    "offline": scenario_offline,
}


if __name__ == "__main__":
    if len(sys.argv) != 7 or sys.argv[1] not in SCENARIOS:
        sys.exit("usage: scenarios.py {%s} KORVANE XINPUT_DLL RECORDER EHSHELL WORK" % "|".join(SCENARIOS))
    in_xvfb([os.path.abspath(__file__)] + sys.argv[1:])
    sys.exit(SCENARIOS[sys.argv[1]](sys.argv[1:]))
