// The least a 16 ms poll can do, which the benchmark weighs Korvane's poll
// thread against in the same run: it wakes on the poll loop's schedule with the
// same 1 ms timer and reads controller 0 through the same binding, nothing
// else. Ends with exit code 0 at the first read that finds no controller.
#include <windows.h>

#include "poll_loop.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  timeBeginPeriod(1);
  DWORD mark = timeGetTime();
  XINPUT_STATE state = {};
  for (;;) {
    // The poll loop's pacing: a clock a period or more behind the mark
    // restarts the schedule; sleep until the mark a period on, or read at once
    // when that is past.
    const DWORD now = timeGetTime();
    if (static_cast<LONG>(now - mark) <= -static_cast<LONG>(POLL_PERIOD_MS)) mark = now;
    const LONG ahead = static_cast<LONG>(now - mark);
    if (ahead >= static_cast<LONG>(POLL_PERIOD_MS)) {
      mark = now;
    } else {
      Sleep(static_cast<DWORD>(static_cast<LONG>(POLL_PERIOD_MS) - ahead));
      mark += POLL_PERIOD_MS;
    }
    if (XInputGetState(0, &state) != ERROR_SUCCESS) break;
  }
  timeEndPeriod(1);
  return 0;
}
