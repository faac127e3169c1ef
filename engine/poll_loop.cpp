// The poll thread: paces itself on a schedule mark 16 ms apart, never catching
// up in bursts, and runs one mapping cycle per period while mapping is on.
#include "poll_loop.h"

#include "buttons.h"
#include "foreground.h"
#include "messages.h"
#include "motion.h"
#include "stick.h"

std::atomic<LONG> g_disabled{0};
std::atomic<LONG> g_stopRequested{0};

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

}  // namespace

unsigned WINAPI PollThreadProc(void* mainWindow) {
  const HWND window = static_cast<HWND>(mainWindow);
  DWORD mark = timeGetTime();
  DWORD previous = timeGetTime();
  bool awaitRelease = false;
  XINPUT_STATE state = {};

  for (;;) {
    const DWORD now = timeGetTime();
    const DWORD elapsed = now - previous;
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
    previous = now;

    if (g_stopRequested.load() != 0) {
      ReleaseHeldOutputs();
      return 0;
    }
    if (XInputGetState(0, &state) != ERROR_SUCCESS) {
      ReleaseHeldOutputs();
      continue;
    }
    if (g_disabled.load() != 0) {
      ReleaseHeldOutputs();
      if ((state.Gamepad.wButtons & GESTURE_BUTTONS) != GESTURE_BUTTONS) continue;
      // Sent, not posted: the UI thread clears g_disabled before this returns.
      SendMessageW(window, WMU_GESTURE_ENABLE, 0, 0);
      awaitRelease = true;
      continue;
    }
    if (awaitRelease) {
      if (state.Gamepad.wButtons & GESTURE_BUTTONS) continue;
      awaitRelease = false;
    }

    UpdateForegroundMode();
    ConditionLeftStick(&state.Gamepad);
    state.Gamepad.sThumbRX = ConditionRightAxis(state.Gamepad.sThumbRX);
    state.Gamepad.sThumbRY = ConditionRightAxis(state.Gamepad.sThumbRY);
    DrainKeystrokes();
    EmitAnalogOutput(elapsed, state);
  }
}
