// The shell's notification call and Sleep, bound through their import
// pointers so that the tray code under test calls these instead.
#include "shell_fake.h"

#include "fake_import.h"

#include <deque>
#include <map>
#include <utility>

namespace {

std::vector<shellfake::Request> g_requests;
std::deque<shellfake::Answer> g_answers;
std::vector<DWORD> g_sleeps;
DWORD g_testThread = 0;
std::vector<std::pair<UINT_PTR, UINT>> g_timerCalls;
std::map<UINT_PTR, bool> g_timersSet;

BOOL WINAPI Fake_Shell_NotifyIconW(DWORD operation, PNOTIFYICONDATAW record) {
  g_requests.push_back({operation, *record});
  if (operation == NIM_DELETE || g_answers.empty()) return TRUE;
  const shellfake::Answer answer = g_answers.front();
  g_answers.pop_front();
  if (!answer.result) SetLastError(answer.error);
  return answer.result;
}

// The poll thread that the main window starts sleeps for real; the test's
// thread only records the tray's retry pause.
void WINAPI Fake_Sleep(DWORD milliseconds) {
  if (GetCurrentThreadId() == g_testThread) {
    g_sleeps.push_back(milliseconds);
    return;
  }
  SleepEx(milliseconds, FALSE);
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

}  // namespace

FAKE_IMPORT(Shell_NotifyIconW, 8)
FAKE_IMPORT(Sleep, 4)
FAKE_IMPORT(SetTimer, 16)
FAKE_IMPORT(KillTimer, 8)

namespace shellfake {

void Reset() {
  g_requests.clear();
  g_answers.clear();
  g_sleeps.clear();
  g_timerCalls.clear();
  g_timersSet.clear();
  g_testThread = GetCurrentThreadId();
}

void Script(std::vector<Answer> answers) { g_answers.assign(answers.begin(), answers.end()); }

const std::vector<Request>& Requests() { return g_requests; }

std::vector<DWORD> Operations() {
  std::vector<DWORD> operations;
  for (const Request& request : g_requests) operations.push_back(request.operation);
  return operations;
}

const std::vector<DWORD>& Sleeps() { return g_sleeps; }

std::vector<UINT> TimerIntervals(UINT_PTR id) {
  std::vector<UINT> intervals;
  for (const auto& call : g_timerCalls) {
    if (call.first == id) intervals.push_back(call.second);
  }
  return intervals;
}

bool TimerSet(UINT_PTR id) { return g_timersSet[id]; }

}  // namespace shellfake
