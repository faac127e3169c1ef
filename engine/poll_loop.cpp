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

// Milliseconds to sleep before a cycle due at mark + period, or 0 when it is
// due or late. Unsigned arithmetic keeps this right across the clock's wrap,
// and a reading that is not within one period ahead counts as late, so no
// cycle ever sleeps longer than one period.
DWORD TimeUntilDue(DWORD mark, DWORD now) {
  const DWORD wait = mark + POLL_PERIOD_MS - now;
  return (wait >= 1 && wait <= POLL_PERIOD_MS) ? wait : 0;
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
