// The poll thread: paces itself on a schedule mark 16 ms apart, never catching
// up in bursts, and runs one mapping cycle per period while mapping is on.
// After a failed read it sleeps on its wake-up event until the next check.
#include "poll_loop.h"

#include "stick.h"

std::atomic<LONG> g_disabled{0};
std::atomic<LONG> g_stopRequested{0};
std::atomic<HANDLE> g_pollWake{nullptr};

namespace {

// Milliseconds to sleep before the cycle due at mark + period, or 0 when it is
// due or late. The signed difference stays right across the clock's wrap. A
// reading just behind the mark (Sleep and this clock disagree by a
// millisecond or so) still waits for the due time instead of counting as late,
// so two reads never come back to back.
DWORD TimeUntilDue(DWORD mark, DWORD now) {
  const LONG ahead = static_cast<LONG>(now - mark);
  if (ahead >= static_cast<LONG>(POLL_PERIOD_MS)) return 0;
  return static_cast<DWORD>(static_cast<LONG>(POLL_PERIOD_MS) - ahead);
}

// After a read at `mark` that found no controller: waits for the check due
// ABSENT_CHECK_MS after it, a device change or the stop, whichever comes
// first. While a release is pending (refused, or held back while a window of
// higher rights is in front), the wait comes back every period to look at
// the foreground and send it again; the slot is still read only at the check.
// Anything but the check's time-out (a failed wait too) still waits out the
// period after that read, so reads never come back to back.
void AwaitController(PollThreadState& poll, HWND window, HANDLE wake, DWORD mark, DWORD now) {
  // A clock stepped back waits one whole check from its reading.
  const DWORD due = (static_cast<LONG>(now - mark) < 0 ? now : mark) + ABSENT_CHECK_MS;
  for (;;) {
    const LONG left = static_cast<LONG>(due - now);
    if (left <= 0) return;
    const bool last = left <= static_cast<LONG>(POLL_PERIOD_MS) || !ReleasesPending(poll.held);
    if (WaitForSingleObject(wake, last ? static_cast<DWORD>(left) : POLL_PERIOD_MS) != WAIT_TIMEOUT)
      break;
    if (last) return;
    // Each retry is a cycle of its own, with its own look.
    StartForegroundCycle(poll.foreground, window);
    SendPendingReleases(poll);
    now = timeGetTime();
  }
  const LONG ahead = static_cast<LONG>(timeGetTime() - mark);
  if (ahead < static_cast<LONG>(POLL_PERIOD_MS)) Sleep(POLL_PERIOD_MS - (ahead > 0 ? ahead : 0));
}

// The schedule: the mark the next cycle is due a period after, the clock
// reading of the last cycle, and whether its read failed.
struct Schedule {
  DWORD mark;
  DWORD previous;
  bool absent;
};

// Waits until the next cycle is due, and returns the milliseconds it counts.
DWORD AwaitNextCycle(Schedule& schedule, PollThreadState& poll, HWND window, HANDLE wake) {
  DWORD now = timeGetTime();
  if (schedule.absent) {
    AwaitController(poll, window, wake, schedule.mark, now);
    // The schedule restarts at this read, and the clock readings go on as
    // if the thread had kept its cycles through the wait: the cycle counts
    // one period, and so does the next. A stick held as the controller
    // comes back moves as it would in any cycle, never by the wait.
    schedule.mark = timeGetTime();
    now = schedule.mark - POLL_PERIOD_MS;
    schedule.previous = now - POLL_PERIOD_MS;
  } else {
    // A clock seen a whole period or more behind the mark has stepped back:
    // the schedule restarts from this reading, so no sleep exceeds two periods.
    if (static_cast<LONG>(now - schedule.mark) <= -static_cast<LONG>(POLL_PERIOD_MS)) {
      schedule.mark = now;
    }
    const DWORD wait = TimeUntilDue(schedule.mark, now);
    if (wait != 0) {
      Sleep(wait);
      schedule.mark += POLL_PERIOD_MS;
    } else {
      schedule.mark = now;
    }
  }
  const DWORD elapsed = now - schedule.previous;
  schedule.previous = now;
  return elapsed;
}

enum class CycleEnd { Stop, Absent, Read };

// One cycle: reads the pad and, while mapping is on, sends what it asks for.
// `awaitGestureRelease`: mapping came on by START and BACK, which send
// nothing until both are let go of.
CycleEnd RunCycle(PollThreadState& poll, HWND window, DWORD elapsed, bool& awaitGestureRelease) {
  // The window in front is looked at by the cycle's first output, before it
  // goes: a cycle with nothing to send reads the pad and its keystrokes only.
  StartForegroundCycle(poll.foreground, window);
  if (g_stopRequested.load() != 0) {
    // The last try: a release the system still refuses or would throw
    // away now is lost. The rumble stops before the releases' look at
    // the foreground, which then starts none; likewise below.
    StopRumble(poll.rumble);
    SendAllReleases(poll);
    return CycleEnd::Stop;
  }
  XINPUT_STATE state = {};
  if (XInputGetState(0, &state) != ERROR_SUCCESS) {
    StopRumble(poll.rumble);
    SendAllReleases(poll);
    return CycleEnd::Absent;
  }
  if (g_disabled.load() != 0) {
    StopRumble(poll.rumble);
    SendAllReleases(poll);
    if ((state.Gamepad.wButtons & GESTURE_BUTTONS) != GESTURE_BUTTONS) return CycleEnd::Read;
    // Sent, not posted: the UI thread clears g_disabled before this returns.
    SendMessageW(window, WMU_GESTURE_ENABLE, 0, 0);
    awaitGestureRelease = true;
    return CycleEnd::Read;
  }
  // The pad answered and mapping is on: a rumble may start, and one whose
  // time is up stops.
  KeepRumble(poll.rumble);
  if (awaitGestureRelease) {
    if (state.Gamepad.wButtons & GESTURE_BUTTONS) {
      SendPendingReleases(poll);
      return CycleEnd::Read;
    }
    awaitGestureRelease = false;
  }

  // Before this cycle's events, so that a press finds its control's
  // release gone in or still pending.
  SendPendingReleases(poll);
  ConditionLeftStick(&state.Gamepad);
  state.Gamepad.sThumbRX = ConditionRightAxis(state.Gamepad.sThumbRX);
  state.Gamepad.sThumbRY = ConditionRightAxis(state.Gamepad.sThumbRY);
  DrainKeystrokes(poll);
  EmitAnalogOutput(poll, elapsed, state);
  return CycleEnd::Read;
}

void WakePollThread() {
  if (const HANDLE wake = g_pollWake.load()) SetEvent(wake);
}

}  // namespace

void RequestPollStop() {
  g_stopRequested.store(1);
  WakePollThread();
}

void RequestControllerCheck() { WakePollThread(); }

unsigned WINAPI PollThreadProc(void* mainWindow) {
  PollThreadState poll;
  return PollUntilStopped(static_cast<HWND>(mainWindow), poll);
}

unsigned PollUntilStopped(HWND window, PollThreadState& poll) {
  ReadOwnIntegrityLevel(poll.foreground);
  // Auto-reset: one wake-up ends one wait.
  const HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_pollWake.store(wake);
  Schedule schedule = {timeGetTime(), timeGetTime(), false};
  bool awaitGestureRelease = false;
  for (;;) {
    const DWORD elapsed = AwaitNextCycle(schedule, poll, window, wake);
    const CycleEnd end = RunCycle(poll, window, elapsed, awaitGestureRelease);
    if (end == CycleEnd::Stop) return 0;
    schedule.absent = end == CycleEnd::Absent;
  }
}
