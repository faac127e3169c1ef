#!/usr/bin/env python3
"""Writes the engine fuzzer's seed scripts into fuzz/corpus (layout: see the
top of engine_fuzzer.cpp). Run it from anywhere; it rewrites the same files."""
import os
import struct

A, B, X, Y, RB, LB, RT, DPAD_UP, START_CODE, BACK_CODE, RTHUMB = 0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13  # PAD_CODES
KEYDOWN, KEYUP, REPEAT = 1, 2, 4
START, BACK = 0x0010, 0x0020
MEDIA_SHELL_FOCUS, OTHER_FOCUS, POPUP_FOCUS = 1, 4, 3  # window table indices
# Windows of processes at high level (a program, its owned dialog, a media
# shell), one whose level cannot be read, and one at system level.
ELEVATED_FOCUS, ELEVATED_DIALOG_FOCUS, ELEVATED_SHELL_FOCUS, UNREADABLE_FOCUS, SYSTEM_FOCUS = 10, 11, 12, 13, 14
REFUSE_NONE, REFUSE_ALL, REFUSE_RELEASES, REFUSE_EVERY_OTHER = 0, 1, 2, 3


def start_clock(ms=None, ms_before_wrap=None, administrator=False, no_motor_call=False):
    """administrator: Korvane runs at high level (else medium); no_motor_call:
    the controller library lacks XInputSetState; short of the wrap, the
    selector's own 0x04 and 0x08 bits say so."""
    flag = (0x04 if administrator else 0) | (0x08 if no_motor_call else 0)
    if ms_before_wrap is not None:
        assert not no_motor_call
        assert not administrator or (ms_before_wrap // 8) & 0x04
        return bytes([ms_before_wrap // 8])
    return bytes([0x80 | flag]) + struct.pack("<I", ms)


def act_delay(ms):
    """The delay field of the UI thread's byte: 1..31 ms, or 32..1024 in steps of 32."""
    if ms < 32:
        return ms
    assert ms % 32 == 0 and ms <= 1024
    return ms // 32 + 31


def frame(pad=None, unplugged=False, vanishes=False, work=None, events=(),
          flip_disabled=False, change_after=None, stop_after=None, focus=None, flip_gui_fails=False,
          refuse=None, refuse_count=0):
    """refuse: what SendInput refuses from this reading on (REFUSE_...), for
    refuse_count records (0: until it changes)."""
    acts = flip_disabled or change_after is not None or stop_after is not None
    desktop = flip_gui_fails or refuse is not None
    flags = ((pad is not None) * 0x01 | unplugged * 0x02 | vanishes * 0x04 |
             (work is not None) * 0x08 | bool(events) * 0x10 | acts * 0x20 |
             (focus is not None) * 0x40 | desktop * 0x80)
    out = bytes([flags])
    if pad is not None:
        buttons, lt, rt, lx, ly, rx, ry = pad
        out += struct.pack("<HBBhhhh", buttons, lt, rt, lx, ly, rx, ry)
    if work is not None:
        out += work
    if events:
        out += bytes([len(events) - 1])
        for code, flags_ in events:
            out += bytes([code, flags_])
    if acts:
        after = stop_after if stop_after is not None else change_after
        out += bytes([flip_disabled * 0x80 | (stop_after is not None) * 0x40 |
                      (act_delay(after) if after is not None else 0)])
    if focus is not None:
        out += bytes([focus])
    if desktop:
        out += bytes([flip_gui_fails * 0x01 | (refuse or REFUSE_NONE) << 1 | refuse_count << 3])
    return out


def work_ms(ms):
    return bytes([ms]) if ms < 0x40 else bytes([0x40]) + struct.pack("<I", ms)


def pad(buttons=0, lt=0, rt=0, lx=0, ly=0, rx=0, ry=0):
    return (buttons, lt, rt, lx, ly, rx, ry)


SEEDS = {
    # Both sticks deflected for a while, slow mode for the second half.
    "sticks": start_clock(ms=1000)
    + frame(pad(lx=20000, ly=-15000, rx=-30000, ry=32767), focus=OTHER_FOCUS) + frame() * 6
    + frame(pad(lt=200, lx=-32768, ly=32767, rx=12000, ry=-9000)) + frame() * 6,
    # Pointer and wheels running while the clock passes 2^32.
    "wrap": start_clock(ms_before_wrap=40)
    + frame(pad(lx=32767, rx=32767, ry=-32767), focus=MEDIA_SHELL_FOCUS) + frame() * 8,
    # Press, repeats and release of a mouse button, an arrow and a bumper
    # that changes output when the media shell takes the focus.
    "buttons": start_clock(ms=5000)
    + frame(pad(), events=[(A, KEYDOWN), (DPAD_UP, KEYDOWN)])
    + frame(events=[(A, KEYDOWN | REPEAT), (DPAD_UP, KEYDOWN | REPEAT)])
    + frame(events=[(A, KEYUP), (DPAD_UP, KEYUP), (RB, KEYDOWN)])
    + frame(focus=MEDIA_SHELL_FOCUS, events=[(RB, KEYUP), (LB, KEYDOWN), (RTHUMB, KEYDOWN)])
    + frame(focus=OTHER_FOCUS, events=[(LB, KEYUP), (RTHUMB, KEYUP)]),
    # A bumper pressed again after the mode changed with its release lost,
    # then the mapping disabled while media keys are held.
    "relapse": start_clock(ms=2000)
    + frame(pad(), events=[(RB, KEYDOWN)])
    + frame(focus=POPUP_FOCUS, events=[(RB, KEYDOWN), (LB, KEYDOWN), (LB, KEYDOWN | REPEAT)])
    + frame(flip_disabled=True) + frame(flip_disabled=True, events=[(RB, KEYUP), (LB, KEYUP)]),
    # Disabled, START+BACK held over several readings, then released.
    "gesture": start_clock(ms=77777)
    + frame(pad(), flip_disabled=True, events=[(A, KEYDOWN)])
    + frame(pad(buttons=START)) + frame(pad(buttons=START | BACK)) + frame() * 3
    + frame(pad(buttons=BACK), events=[(START_CODE, KEYDOWN), (BACK_CODE, KEYDOWN)])
    + frame(pad()) + frame(events=[(START_CODE, KEYUP), (BACK_CODE, KEYUP), (A, KEYUP)]),
    # A drag cut short: the controller vanishes before the drain, is gone,
    # then comes back with the release still queued.
    "unplug": start_clock(ms=123456)
    + frame(pad(lx=25000), events=[(A, KEYDOWN)]) + frame()
    + frame(vanishes=True, events=[(B, KEYDOWN)]) + frame(unplugged=True) * 3
    + frame(events=[(A, KEYUP), (B, KEYUP)]),
    # The controller gone for a while: a device change in the middle of a wait,
    # one just after an empty read, one while still connected, then back with
    # the stick held and a press.
    "offline": start_clock(ms=9000)
    + frame(pad(lx=30000, ry=20000), change_after=5) + frame(unplugged=True)
    + frame(unplugged=True, change_after=416) + frame(unplugged=True, change_after=3)
    + frame(unplugged=True, work=work_ms(300)) + frame(pad(lx=30000, ry=20000), events=[(A, KEYDOWN)])
    + frame() + frame(events=[(A, KEYUP)]),
    # Stopped while waiting for a controller, with a button held as it went.
    "stopwait": start_clock(ms_before_wrap=400)
    + frame(pad(lx=-20000), events=[(B, KEYDOWN)]) + frame(unplugged=True, stop_after=608)
    + frame(unplugged=True) + frame(unplugged=True),
    # Long stalls and a clock that seems to step back, with full tilt.
    "stalls": start_clock(ms=0xFFFF0000)
    + frame(pad(rx=32767, ry=32767, lx=-32767), work=work_ms(0x7FFFFFFF), focus=OTHER_FOCUS)
    + frame(work=bytes([0x80 + 16])) + frame(work=work_ms(40)) + frame()
    + frame(focus=POPUP_FOCUS, flip_gui_fails=True) + frame(flip_gui_fails=True),
    # The lock screen or the UAC prompt in front while buttons are held:
    # releases refused as they are let go, as the mapping is disabled and
    # while the controller is gone, a press of a control whose release is
    # refused, then the system taking records again.
    "refused": start_clock(ms=40000)
    + frame(pad(), events=[(A, KEYDOWN), (DPAD_UP, KEYDOWN), (RB, KEYDOWN)], focus=MEDIA_SHELL_FOCUS)
    + frame(refuse=REFUSE_RELEASES, events=[(A, KEYUP), (DPAD_UP, KEYDOWN | REPEAT)])
    + frame(focus=OTHER_FOCUS, events=[(A, KEYDOWN), (A, KEYUP)]) + frame() * 2
    + frame(refuse=REFUSE_NONE) + frame(events=[(B, KEYDOWN), (LB, KEYDOWN)])
    + frame(refuse=REFUSE_ALL, flip_disabled=True) + frame() * 2
    + frame(refuse=REFUSE_NONE, flip_disabled=True, events=[(START_CODE, KEYDOWN)])
    + frame(refuse=REFUSE_RELEASES, refuse_count=20, unplugged=True) + frame(unplugged=True) * 2
    + frame(events=[(START_CODE, KEYUP)], refuse=REFUSE_EVERY_OTHER)
    + frame(refuse=REFUSE_NONE, events=[(X, KEYDOWN)])
    + frame(refuse=REFUSE_RELEASES, stop_after=5, events=[(X, KEYUP)]),
}


def elevated(administrator):
    """Windows of higher level in front while buttons are held: releases held
    back as they are let go, by a press that changes the output, as the
    mapping is disabled and as the controller goes; presses held back; the
    lock screen once it has gone; the stop in front of one."""
    return (start_clock(ms=60000, administrator=administrator)
            + frame(pad(), events=[(A, KEYDOWN), (X, KEYDOWN), (RB, KEYDOWN)], focus=MEDIA_SHELL_FOCUS)
            + frame(focus=ELEVATED_FOCUS, events=[(A, KEYUP), (B, KEYDOWN), (X, KEYDOWN | REPEAT)])
            + frame(events=[(B, KEYUP), (RB, KEYDOWN)])
            + frame(focus=OTHER_FOCUS, events=[(DPAD_UP, KEYDOWN)])
            + frame(focus=SYSTEM_FOCUS, flip_disabled=True) + frame()
            + frame(focus=MEDIA_SHELL_FOCUS) + frame(flip_disabled=True, events=[(X, KEYDOWN)])
            + frame(focus=ELEVATED_DIALOG_FOCUS, unplugged=True) + frame(unplugged=True)
            + frame(focus=OTHER_FOCUS, events=[(LB, KEYDOWN)])
            + frame(focus=ELEVATED_SHELL_FOCUS, events=[(LB, KEYUP)], refuse=REFUSE_RELEASES, refuse_count=2)
            + frame(focus=UNREADABLE_FOCUS) + frame() * 2
            + frame(events=[(Y, KEYDOWN)], focus=ELEVATED_FOCUS)
            + frame(stop_after=5, events=[(Y, KEYUP)]))


SEEDS["elevated"] = elevated(False)
SEEDS["elevated_admin"] = elevated(True)


def rumble(no_motor_call):
    """Windows that block input coming in front: one stays past the rumble's
    time, another comes while a rumble runs, and rumbles are cut short by a
    disable, by the controller going and by the stop."""
    return (start_clock(ms=30000, no_motor_call=no_motor_call)
            + frame(pad(), focus=OTHER_FOCUS) + frame(focus=ELEVATED_FOCUS) + frame() * 14
            + frame(focus=OTHER_FOCUS) + frame(focus=SYSTEM_FOCUS) + frame(focus=ELEVATED_SHELL_FOCUS)
            + frame() * 2 + frame(focus=OTHER_FOCUS, events=[(A, KEYDOWN)])
            + frame(focus=ELEVATED_FOCUS, flip_disabled=True) + frame(flip_disabled=True)
            + frame(focus=OTHER_FOCUS) + frame(focus=ELEVATED_FOCUS) + frame(unplugged=True) + frame()
            + frame(focus=OTHER_FOCUS) + frame(focus=SYSTEM_FOCUS, stop_after=20) + frame())


SEEDS["rumble"] = rumble(False)
SEEDS["rumble_no_motor_call"] = rumble(True)
# The Windows key and Alt let go of late: held back while a window of higher
# level is in front, refused by the lock screen, and with every other record
# refused, so that the mask key's own press or release is refused.
SEEDS["mask_key"] = (start_clock(ms=50000)
                     + frame(pad(), events=[(X, KEYDOWN), (RT, KEYDOWN)], focus=OTHER_FOCUS)
                     + frame(focus=ELEVATED_FOCUS, events=[(X, KEYUP), (RT, KEYUP)]) + frame()
                     + frame(focus=OTHER_FOCUS) + frame(events=[(X, KEYDOWN)])
                     + frame(refuse=REFUSE_RELEASES, refuse_count=1, events=[(X, KEYUP), (RT, KEYDOWN)])
                     + frame(refuse=REFUSE_EVERY_OTHER, events=[(RT, KEYUP)]) + frame() * 3
                     + frame(refuse=REFUSE_ALL, events=[(X, KEYDOWN)]) + frame(events=[(X, KEYUP)])
                     + frame(refuse=REFUSE_NONE) + frame())

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
