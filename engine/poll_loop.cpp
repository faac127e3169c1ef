// The poll thread: paces itself on a schedule mark 16 ms apart, never catching
// up in bursts, and runs one mapping cycle per period while mapping is on.
// After a failed read it sleeps on its wake-up event until the next check.
#include "poll_loop.h"

#include "buttons.h"
#include "foreground.h"
#include "messages.h"
#include "motion.h"
#include "rumble.h"
#include "stick.h"

std::atomic<LONG> g_disabled{0};
std::atomic<LONG> g_stopRequested{0};

namespace {

// Set by the UI thread to end a wait for a controller early. Made by the
// thread as it starts and never closed, so the UI thread never signals a
// closed handle; empty when it could not be made (a wait then fails at once).
std::atomic<HANDLE> g_pollWake{nullptr};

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
void AwaitController(HWND window, HANDLE wake, DWORD mark, DWORD now) {
  // A clock stepped back waits one whole check from its reading.
  const DWORD due = (static_cast<LONG>(now - mark) < 0 ? now : mark) + ABSENT_CHECK_MS;
  for (;;) {
    const LONG left = static_cast<LONG>(due - now);
    if (left <= 0) return;
    const bool last = left <= static_cast<LONG>(POLL_PERIOD_MS) || !ReleasesPending();
    if (WaitForSingleObject(wake, last ? static_cast<DWORD>(left) : POLL_PERIOD_MS) != WAIT_TIMEOUT)
      break;
    if (last) return;
    // Each retry is a cycle of its own, with its own look.
    StartForegroundCycle(window);
    RetryRefusedReleases();
    now = timeGetTime();
  }
  const LONG ahead = static_cast<LONG>(timeGetTime() - mark);
  if (ahead < static_cast<LONG>(POLL_PERIOD_MS)) Sleep(POLL_PERIOD_MS - (ahead > 0 ? ahead : 0));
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
  const HWND window = static_cast<HWND>(mainWindow);
  ReadOwnIntegrityLevel();
  // Auto-reset: one wake-up ends one wait.
  const HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_pollWake.store(wake);
  DWORD mark = timeGetTime();
  DWORD previous = timeGetTime();
  bool awaitRelease = false;
  bool absent = false;  // the last read failed
  XINPUT_STATE state = {};

  for (;;) {
    DWORD now = timeGetTime();
    if (absent) {
      AwaitController(window, wake, mark, now);
      // The schedule restarts at this read, and the clock readings go on as
      // if the thread had kept its cycles through the wait: the cycle counts
      // one period, and so does the next. A stick held as the controller
      // comes back moves as it would in any cycle, never by the wait.
      mark = timeGetTime();
      now = mark - POLL_PERIOD_MS;
      previous = now - POLL_PERIOD_MS;
    } else {
      // A clock seen a whole period or more behind the mark has stepped back:
      // the schedule restarts from this reading, so no sleep exceeds two periods.
      if (static_cast<LONG>(now - mark) <= -static_cast<LONG>(POLL_PERIOD_MS)) mark = now;
      const DWORD wait = TimeUntilDue(mark, now);
      if (wait != 0) {
        Sleep(wait);
        mark += POLL_PERIOD_MS;
      } else {
        mark = now;
      }
    }
    const DWORD elapsed = now - previous;
    previous = now;
    // The window in front is looked at by the cycle's first output, before it
    // goes: a cycle with nothing to send reads the pad and its keystrokes only.
    StartForegroundCycle(window);

    if (g_stopRequested.load() != 0) {
      // The last try: a release the system still refuses or would throw
      // away now is lost. The rumble stops before the releases' look at
      // the foreground, which then starts none; likewise below.
      StopRumble();
      ReleaseHeldOutputs();
      return 0;
    }
    if (XInputGetState(0, &state) != ERROR_SUCCESS) {
      StopRumble();
      ReleaseHeldOutputs();
      absent = true;
      continue;
    }
    absent = false;
    if (g_disabled.load() != 0) {
      StopRumble();
      ReleaseHeldOutputs();
      if ((state.Gamepad.wButtons & GESTURE_BUTTONS) != GESTURE_BUTTONS) continue;
      // Sent, not posted: the UI thread clears g_disabled before this returns.
      SendMessageW(window, WMU_GESTURE_ENABLE, 0, 0);
      awaitRelease = true;
      continue;
    }
    // The pad answered and mapping is on: a rumble may start, and one whose
    // time is up stops.
    KeepRumble();
    if (awaitRelease) {
      if (state.Gamepad.wButtons & GESTURE_BUTTONS) {
        RetryRefusedReleases();
        continue;
      }
      awaitRelease = false;
    }

    // Before this cycle's events, so that a press finds its control's
    // release gone in or still pending.
    RetryRefusedReleases();
    ConditionLeftStick(&state.Gamepad);
    state.Gamepad.sThumbRX = ConditionRightAxis(state.Gamepad.sThumbRX);
    state.Gamepad.sThumbRY = ConditionRightAxis(state.Gamepad.sThumbRY);
    DrainKeystrokes();
    EmitAnalogOutput(elapsed, state);
  }
}
