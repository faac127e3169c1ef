// The shell's notification call and its notification state, the window
// message filter, Sleep, the window timers and the tick count, bound through
// their import pointers so that the code under test calls these instead; and
// the DPI of the display and of the taskbar, set in the table of optional calls.
#include "shell_fake.h"

#include <cwchar>
#include <deque>
#include <map>
#include <utility>

#include "fake_import.h"
#include "optional_calls.h"

namespace {

std::vector<shellfake::Request> g_requests;
std::deque<shellfake::Answer> g_answers;
std::vector<DWORD> g_sleeps;
DWORD g_testThread = 0;
std::vector<std::pair<UINT_PTR, UINT>> g_timerCalls;
std::map<UINT_PTR, bool> g_timersSet;
std::vector<shellfake::FilterChange> g_filterChanges;
bool g_dpiFaked = false;
UINT g_windowDpi = 0;
UINT g_monitorDpi = 0;
// The system's own, as the table held it before a test faked it.
UINT(WINAPI* g_realGetDpiForWindow)(HWND) = nullptr;

UINT g_taskbarDpi = 0;
HRESULT g_stateResult = S_OK;
QUERY_USER_NOTIFICATION_STATE g_state = QUNS_ACCEPTS_NOTIFICATIONS;
int g_stateQueries = 0;

bool IsTaskbar(HWND window) {
  wchar_t name[32] = L"";
  return GetClassNameW(window, name, ARRAYSIZE(name)) > 0 && wcscmp(name, L"Shell_TrayWnd") == 0;
}

UINT WINAPI Fake_GetDpiForWindow(HWND window) {
  if (g_taskbarDpi != 0 && IsTaskbar(window)) return g_taskbarDpi;
  if (g_dpiFaked) return g_windowDpi;
  return g_realGetDpiForWindow != nullptr ? g_realGetDpiForWindow(window) : 0;
}

HRESULT WINAPI Fake_SHQueryUserNotificationState(QUERY_USER_NOTIFICATION_STATE* state) {
  ++g_stateQueries;
  // A failed call may leave anything in its answer: the state set is written
  // either way, so that a caller that reads it after a failure is seen.
  *state = g_state;
  return g_stateResult;
}

HRESULT WINAPI Fake_GetDpiForMonitor(HMONITOR, MONITOR_DPI_TYPE, UINT* x, UINT* y) {
  *x = *y = g_monitorDpi;
  return S_OK;
}

bool g_ticksFrozen = false;
DWORD g_frozenTicks = 0;

BOOL WINAPI Fake_Shell_NotifyIconW(DWORD operation, PNOTIFYICONDATAW record) {
  g_requests.push_back({operation, *record, LookOfIcon(record->hIcon, GetModuleHandleW(nullptr))});
  if (operation == NIM_DELETE || g_answers.empty()) return TRUE;
  const shellfake::Answer answer = g_answers.front();
  g_answers.pop_front();
  if (!answer.result) SetLastError(answer.error);
  return answer.result;
}

// The poll thread that the main window starts sleeps for real; the test's
// thread only records a Sleep, which the tray never makes there.
void WINAPI Fake_Sleep(DWORD milliseconds) {
  if (GetCurrentThreadId() == g_testThread) {
    g_sleeps.push_back(milliseconds);
    return;
  }
  SleepEx(milliseconds, FALSE);
}

// The system's count, or where the test has put it; only the test's thread
// moves it.
DWORD WINAPI Fake_GetTickCount() {
  static const auto real = reinterpret_cast<DWORD(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount")));
  return g_ticksFrozen ? g_frozenTicks : real();
}

UINT_PTR WINAPI Fake_SetTimer(HWND, UINT_PTR id, UINT milliseconds, TIMERPROC) {
  g_timerCalls.push_back({id, milliseconds});
  g_timersSet[id] = true;
  return id;
}

BOOL WINAPI Fake_KillTimer(HWND, UINT_PTR id) {
  const bool wasSet = g_timersSet[id];
  g_timersSet[id] = false;
  return wasSet;
}

BOOL WINAPI Fake_ChangeWindowMessageFilterEx(HWND window, UINT message, DWORD action,
                                             PCHANGEFILTERSTRUCT) {
  g_filterChanges.push_back({window, message, action});
  return TRUE;
}

}  // namespace

FAKE_IMPORT(ChangeWindowMessageFilterEx, 16)
FAKE_IMPORT(Shell_NotifyIconW, 8)
FAKE_IMPORT(Sleep, 4)
FAKE_IMPORT(SetTimer, 16)
FAKE_IMPORT(KillTimer, 8)
FAKE_IMPORT(GetTickCount, 0)
FAKE_IMPORT(SHQueryUserNotificationState, 4)

namespace shellfake {

void Reset() {
  g_requests.clear();
  g_answers.clear();
  g_sleeps.clear();
  g_timerCalls.clear();
  g_timersSet.clear();
  g_filterChanges.clear();
  // What the system has, as the program looks it up.
  ResolveOptionalCalls();
  g_realGetDpiForWindow = g_optionalCalls.GetDpiForWindow;
  g_dpiFaked = false;
  g_taskbarDpi = 0;
  g_stateResult = S_OK;
  g_state = QUNS_ACCEPTS_NOTIFICATIONS;
  g_stateQueries = 0;
  g_ticksFrozen = false;
  g_testThread = GetCurrentThreadId();
}

void SetDpiLookups(UINT windowDpi, UINT monitorDpi) {
  g_dpiFaked = true;
  g_windowDpi = windowDpi;
  g_monitorDpi = monitorDpi;
  g_optionalCalls.GetDpiForWindow = windowDpi == 0 ? nullptr : &Fake_GetDpiForWindow;
  g_optionalCalls.GetDpiForMonitor = monitorDpi == 0 ? nullptr : &Fake_GetDpiForMonitor;
}

void SetWindowDpiUnknown(UINT monitorDpi) {
  SetDpiLookups(0, monitorDpi);
  g_optionalCalls.GetDpiForWindow = &Fake_GetDpiForWindow;
}

void SetTaskbarDpi(UINT dpi) {
  g_taskbarDpi = dpi;
  // Windows without the call has no taskbar DPI to tell either.
  if (!g_dpiFaked || g_optionalCalls.GetDpiForWindow != nullptr) {
    g_optionalCalls.GetDpiForWindow = &Fake_GetDpiForWindow;
  }
}

void SetNotificationState(HRESULT result, int state) {
  g_stateResult = result;
  g_state = static_cast<QUERY_USER_NOTIFICATION_STATE>(state);
}

int NotificationStateQueries() { return g_stateQueries; }

void Script(std::vector<Answer> answers) { g_answers.assign(answers.begin(), answers.end()); }

const std::vector<Request>& Requests() { return g_requests; }

const std::vector<FilterChange>& FilterChanges() { return g_filterChanges; }

std::vector<DWORD> Operations() {
  std::vector<DWORD> operations;
  for (const Request& request : g_requests) operations.push_back(request.operation);
  return operations;
}

const std::vector<DWORD>& Sleeps() { return g_sleeps; }

void FreezeTicks(DWORD ticks) {
  g_frozenTicks = ticks;
  g_ticksFrozen = true;
}

void AdvanceTicks(DWORD milliseconds) { g_frozenTicks += milliseconds; }

std::vector<UINT> TimerIntervals(UINT_PTR id) {
  std::vector<UINT> intervals;
  for (const auto& call : g_timerCalls) {
    if (call.first == id) intervals.push_back(call.second);
  }
  return intervals;
}

bool TimerSet(UINT_PTR id) { return g_timersSet[id]; }

}  // namespace shellfake
