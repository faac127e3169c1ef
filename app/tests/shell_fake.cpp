// The shell's notification call and Sleep, bound through their import
// pointers so that the tray code under test calls these instead.
#include "shell_fake.h"

#include "fake_import.h"

#include <deque>

namespace {

std::vector<shellfake::Request> g_requests;
std::deque<shellfake::Answer> g_answers;
std::vector<DWORD> g_sleeps;
DWORD g_testThread = 0;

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

}  // namespace

FAKE_IMPORT(Shell_NotifyIconW, 8)
FAKE_IMPORT(Sleep, 4)

namespace shellfake {

void Reset() {
  g_requests.clear();
  g_answers.clear();
  g_sleeps.clear();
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

}  // namespace shellfake
