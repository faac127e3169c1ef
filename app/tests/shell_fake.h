// Stand-ins for the shell's notification call and its notification state, the
// window message filter, the DPI lookups, and
// for Sleep, the window timers and the tick count on the test's own thread:
// every tray request and filter change is recorded, adds and modifies answer
// from a script, a timer only records that it was set, and the tick count
// can be moved ahead.
#pragma once

#include <vector>

#include <windows.h>
#include <shellapi.h>

#include "icon_look.h"

namespace shellfake {

struct Request {
  DWORD operation;
  NOTIFYICONDATAW record;
  // The record's icon as it was when asked: the program may destroy it once
  // the shell has its copy.
  IconLook icon;
};

// One scripted answer: the result and, for a failure, the last error it leaves.
struct Answer {
  BOOL result;
  DWORD error;
};

// Nothing recorded; every request succeeds until Script says otherwise.
void Reset();
// Answers for the next adds and modifies, in order; deletes always succeed.
void Script(std::vector<Answer> answers);

// A call of the window message filter.
struct FilterChange {
  HWND window;
  UINT message;
  DWORD action;
  bool operator==(const FilterChange& other) const {
    return window == other.window && message == other.message && action == other.action;
  }
};

// What the table of optional calls holds for the display's DPI:
// GetDpiForWindow answering `windowDpi`, and the scaling library's
// GetDpiForMonitor answering `monitorDpi`; 0 for a call that is missing.
// Until then, and after Reset, the table holds what the system has.
void SetDpiLookups(UINT windowDpi, UINT monitorDpi);
// GetDpiForWindow there but answering 0, as it does for a window it cannot
// tell the DPI of, and GetDpiForMonitor answering `monitorDpi`.
void SetWindowDpiUnknown(UINT monitorDpi);
// GetDpiForWindow then answers `dpi` for a window of the taskbar's class
// ("Shell_TrayWnd"), as the notification area does after a change of scale
// while the system DPI stays; 0 for what the system has.
void SetTaskbarDpi(UINT dpi);

// What SHQueryUserNotificationState answers: its result and the state it
// gives, which it writes even when it fails; after Reset, S_OK and
// QUNS_ACCEPTS_NOTIFICATIONS.
void SetNotificationState(HRESULT result, int state);
// How many times it was asked since Reset.
int NotificationStateQueries();

const std::vector<Request>& Requests();
const std::vector<FilterChange>& FilterChanges();
std::vector<DWORD> Operations();
// Sleeps asked for on the test's thread (which then does not sleep).
const std::vector<DWORD>& Sleeps();
// GetTickCount then stands at `ticks` until moved on; Reset lets it run again.
void FreezeTicks(DWORD ticks);
void AdvanceTicks(DWORD milliseconds);

// Intervals of the SetTimer calls for `id`, and whether it is set now; the
// test sends WM_TIMER itself.
std::vector<UINT> TimerIntervals(UINT_PTR id);
bool TimerSet(UINT_PTR id);

}  // namespace shellfake
